/*
 * Runs the rotors of one station and passes requests on to those that other stations list through
 * the network service. One index covers both: the station's own rotors come first, and remoteOf()
 * recognises the ones after them. A request for an own rotor is checked against the wind hold and
 * the control lease where these apply, then reaches its Rotor; one for another station's goes out
 * through passOn(), and its answer comes later to remoteAnswer(). News travels back through
 * watch() and remoteChanged() as signals and as calls to the network service. makeRotors() builds
 * m_rotors, m_leases and m_ids together, so one index fits all three.
 */
#include "station/station.h"

#include "geometry/locator.h"
#include "geometry/locatorbearing.h"
#include "logging/logging.h"
#include "rotator/rotatorcommand.h"
#include "rotator/rotatorlink.h"
#include "station/countryfile.h"
#include "station/networkservice.h"
#include "station/settingschecks.h"
#include "station/settingswriter.h"

#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

namespace {

// A refused request from another program is noted at most this often: a
// logger repeating it must not flood the log.
constexpr qint64 kRefusalNoteIntervalMs = 1000;

// The distance round the earth the long path to a call is reckoned with
// (the equator's, statute miles): the long path is what is left of it
// after the short one.
constexpr double kEarthCircumferenceMi = 24901.0;

// Where a server listens for `text`, [ADDRESS:]PORT; nowhere for an empty
// text. The address is checked when the settings are read.
ListenPlan listenPlan(const QString &text)
{
    // A text that cannot be parsed gives the same plan as an empty one. applyNetwork() tells them
    // apart for a rotor's listener by looking for a text that is not empty beside a port of 0.
    ListenPlan plan;
    if (const auto where = parseListenAddress(text)) {
        plan.address = where->first;
        plan.port = where->second;
        plan.text = text;
    }
    return plan;
}

// Which setting asked for the listener `report` says cannot listen, and
// what to do about it, for a report of the network module's; empty for any
// other report.
QString listenerSetting(const QString &report, const NetworkPlan &plan)
{
    // The reports are recognised by their opening words, so a change of wording in the network
    // module has to be made here too. A place marker for the settings path is left open until the
    // end: for index 1 the text becomes "listen= in [rotator2] of %2", and the last arg() fills
    // what remains.
    QString setting;
    for (int index = 0; index < plan.rotctld.size() && setting.isEmpty(); ++index) {
        const ListenPlan &where = plan.rotctld[index];
        if (where.port != 0
            && report.startsWith(QStringLiteral("Cannot listen for rotctld clients on %1:%2")
                                     .arg(where.address)
                                     .arg(where.port)))
            setting = index == 0 ? QStringLiteral("listen= in [network] of %1, or --listen")
                                 : QStringLiteral("listen= in [rotator%1] of %2").arg(index + 1);
    }
    if (setting.isEmpty() && report.startsWith(QStringLiteral("Cannot listen for WSJT-X")))
        setting = QStringLiteral("listen= in [wsjtx] of %1, or --wsjtx");
    if (setting.isEmpty() && report.startsWith(QStringLiteral("Cannot serve the web page")))
        setting = QStringLiteral("listen= in [web] of %1, or --web");
    // Qt's words for an address another program listens on.
    const bool taken = report.contains(QStringLiteral("already in use"));
    const QString close =
        taken ? QStringLiteral("close the program that holds that address, or ") : QString();
    // The ports cannot be bound (udpAddress has a report of its own).
    if (setting.isEmpty() && report.startsWith(QStringLiteral("Cannot listen for rotor packets"))
        && !report.endsWith(QStringLiteral("not an IP address.")))
        return QStringLiteral("The ports are n1mmPort= and pstPort= in [network] of %1: %2give "
                              "others there, and the same in the logger.")
            .arg(settingsFilePath(), close);
    // An empty report, which is how success is told, matches none of the openings and so ends here
    // as well.
    if (setting.isEmpty())
        return {};
    return QStringLiteral("It is %1: %2give another [ADDRESS:]PORT there.")
        .arg(setting.arg(settingsFilePath()), close);
}

// A rotor's id from its name: lower case letters and digits, each run of
// anything else one "-", none at either end.
QString rotorIdOf(const QString &name)
{
    // "20 m  Beam!" becomes "20-m-beam": the second blank adds nothing because the id already ends
    // in "-", and the "-" made by "!" is cut off at the end. Letters outside a to z count as
    // separators, so a name without a Latin letter or digit gives an empty id, for which
    // makeRotors() has a fallback.
    QString id;
    for (const QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            id += c;
        else if (!id.isEmpty() && !id.endsWith(QLatin1Char('-')))
            id += QLatin1Char('-');
    }
    if (id.endsWith(QLatin1Char('-')))
        id.chop(1);
    return id;
}

// Where the country file is chosen, for a report that it cannot be used.
QString countryFileAdvice(const QString &path)
{
    return path.isEmpty()
               ? QStringLiteral("install Debian's hamradio-files, or name another with "
                                "[station] countryFile= in %1.")
                     .arg(settingsFilePath())
               : QStringLiteral("it is [station] countryFile= in %1.").arg(settingsFilePath());
}

// linkState() compares a link's text with these same words, so "open" and "lost" must stay alike
// in both places.
QString linkWord(Rotor::LinkState state)
{
    switch (state) {
    case Rotor::LinkState::Open:
        return QStringLiteral("open");
    case Rotor::LinkState::Lost:
        return QStringLiteral("lost");
    case Rotor::LinkState::Closed:
        break;
    }
    return QStringLiteral("closed");
}

} // namespace

// running() asks this to decide whether a lost line is to be opened again: while other programs
// are served, one lost line must not end the station.
bool Station::servesOtherPrograms(const StationSettings &settings)
{
    return !settings.network.listen.isEmpty() || settings.network.udp
           || !settings.wsjtx.listen.isEmpty() || !settings.web.listen.isEmpty()
           || !settings.mqtt.host.isEmpty();
}

QString shownNumber(double value)
{
    return QString::fromStdString(vurn::StrForm(value));
}

// Neither a line nor a listener is opened by this constructor; openLink() and openNetwork() do
// that once the owner is ready to receive their reports. The storm handlers go through the
// station's own rotors only, since another station's rotor is not this one's to park.
Station::Station(const StationSettings &settings, NetworkServiceLoader network, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_networkLoader(std::move(network))
{
    makeRotors();
    m_storm.setChoice(m_settings.storm);
    // The handler reads the hold's reason without a test, so StormHold must already have its hold
    // in place when it emits started. The quiet time is cut to whole seconds for the log.
    connect(&m_storm, &StormHold::started, this, [this] {
        qCWarning(lcStation).noquote()
            << QStringLiteral("%1 Every rotor is parked, and turns are refused until it has "
                              "stayed below for %2 s.")
                   .arg(m_storm.hold()->reason)
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(m_settings.storm.quiet)
                            .count());
        for (int index = 0; index < ownRotorCount(); ++index)
            parkForWind(index);
    });
    connect(&m_storm, &StormHold::ended, this, [this] {
        qCInfo(lcStation).noquote()
            << QStringLiteral("The wind has stayed below stormPark: turns are taken again.");
        // Nothing is turned back when the hold ends. The rotors stay where they were parked, and
        // their changed state merely tells the listeners that turns are possible again.
        for (int index = 0; index < ownRotorCount(); ++index)
            changed(index);
    });
    connect(&m_storm, &StormHold::changed, this, [this] {
        for (int index = 0; index < ownRotorCount(); ++index)
            changed(index);
    });
    // Read on a worker thread from now on, never on this one, which carries
    // Stop: a call asked for meanwhile is told to wait a moment. A file that
    // cannot be used is said at once, not at the first call.
    CountryFile::ifRead(m_settings.countryFile);
    // The path is copied into the task, which does not touch the station: it may still be running
    // when the settings change or the station is destroyed.
    QThreadPool::globalInstance()->start([path = m_settings.countryFile] {
        const CountryFile &countries = CountryFile::cached(path);
        if (countries.isValid())
            return;
        QString why = countries.errorString();
        if (!why.endsWith(QLatin1Char('.')))
            why += QLatin1Char('.');
        qCWarning(lcStation).noquote()
            << QStringLiteral("%1 No call can be placed until it is mended: %2")
                   .arg(why, countryFileAdvice(path));
    });
}

Station::~Station()
{
    // The network first: nothing may ask the station while it goes.
    m_network.reset();
}

// Gives the choice as a Rotor is to run it, with the name to show and the reconnect rule filled
// in. The result is a copy, so these additions do not get into m_settings, which is what apply()
// saves. Name and rule are taken from m_settings, which therefore has to be set before rotors are
// made.
ControllerChoice Station::running(const ControllerChoice &choice, int index) const
{
    ControllerChoice rotor = choice;
    rotor.name = m_settings.rotorName(index);
    // One antenna's loss is no reason to end what serves the others: a
    // station of one rotor that lets no other program in is the only one
    // whose built-in line, lost, ends it. (A Hamlib link opens again on the
    // next command by itself.)
    const bool servesMore = m_settings.ownRotors().size() > 1 || servesOtherPrograms(m_settings);
    // For example, a lone built-in rotor with no other program let in keeps its own setting, the
    // same rotor with a web page is made to reconnect, and a second rotor reconnects whatever its
    // type. A first rotor driven through Hamlib keeps what its choice says.
    rotor.reconnect = rotor.reconnect || index > 0 || (servesMore && rotor.isBuiltin());
    return rotor;
}

// Builds the rotors anew from m_settings without opening their lines; the caller does that. Any
// leases are dropped with their timers, and no leaseChanged is emitted for them.
void Station::makeRotors()
{
    const QList<ControllerChoice> rotors = m_settings.ownRotors();
    m_rotors.clear();
    m_leases.clear();
    m_ids.clear();
    const int count = int(std::min<qsizetype>(rotors.size(), kMaxRotors));
    for (int index = 0; index < count; ++index) {
        // The name's id, else the section's where it gives none or another
        // rotor's.
        QString id = rotorIdOf(rotors[index].name);
        // Two rotors both named "Tower" get "tower" and "rotor2". The fallback may itself be
        // taken: with a first rotor named "Rotor2" and a second without a name, the second becomes
        // "rotor2-2". Ids must differ because rotorWithId() and the choice of the selected rotor
        // after a change go by them.
        if (id.isEmpty() || m_ids.contains(id))
            id = QStringLiteral("rotor%1").arg(index + 1);
        while (m_ids.contains(id))
            id += QStringLiteral("-%1").arg(index + 1);
        m_ids.append(id);
    }
    for (int index = 0; index < count; ++index) {
        m_rotors.push_back(std::make_unique<Rotor>(running(rotors[index], index), this));
        auto lapse = std::make_unique<QTimer>();
        lapse->setSingleShot(true);
        // The timer finds its lease by index when it fires, so a slot must keep its place as long
        // as its timer lives. A lease without a lapse time has its timer stopped and ends only
        // when it is released or taken over, or when the rotors are rebuilt.
        connect(lapse.get(), &QTimer::timeout, this, [this, index] {
            const QString holder = m_leases[std::size_t(index)].lease.holder;
            qCInfo(lcStation).noquote()
                << QStringLiteral("%1's control of %2 lapsed.").arg(holder, rotor(index)->name());
            releaseLease(index, holder);
        });
        m_leases.push_back({{}, std::move(lapse)});
        watch(index);
    }
}

// Connects one own rotor to the station's signals. The handlers hold the index and not the rotor,
// which is sound because a Rotor keeps its place for life: apply() either gives the same Rotor a
// new choice, leaving these connections in place, or rebuilds the whole list.
void Station::watch(int index)
{
    Rotor *rotor = m_rotors[std::size_t(index)].get();
    connect(rotor, &Rotor::targetChanged, this, [this, index](double azimuthDeg) {
        // The station's own targetChanged, headingChanged and linkStateChanged speak for the
        // selected rotor alone; listeners that follow the others use rotorChanged, which carries
        // the index.
        if (index == m_selected)
            emit targetChanged(azimuthDeg);
        changed(index);
    });
    connect(rotor, &Rotor::headingChanged, this, [this, index](double azimuthDeg) {
        if (index == m_selected)
            emit headingChanged(azimuthDeg);
        changed(index);
    });
    connect(rotor, &Rotor::sentChanged, this, [this, index] { changed(index); });
    connect(rotor, &Rotor::linkStateChanged, this, [this, index](LinkState state) {
        if (index == m_selected)
            emit linkStateChanged(state);
        // The range a controller takes is known once it is open.
        changed(index);
    });
    connect(rotor, &Rotor::linkFailed, this, [this, index](const QString &report, bool final) {
        emit linkFailed(report, final, index);
    });
    connect(rotor, &Rotor::trackingChanged, this, [this, index](const QString &why) {
        if (!why.isEmpty())
            qCInfo(lcStation).noquote() << why;
        emit trackingChanged(index, why);
        changed(index);
    });
    connect(rotor, &Rotor::trackingNoteChanged, this, [this, index] {
        emit trackingChanged(index, {});
        emit rotorChanged(index);
        tellNetwork();
    });
    connect(rotor, &Rotor::bodyPositionChanged, this, [this, index] { changed(index); });
    // Clients are told the range each time the link opens; a rotor whose
    // line was away when the wind came is parked as it comes back.
    connect(rotor, &Rotor::linkReopened, this, [this, index] {
        if (m_storm.held())
            parkForWind(index);
        changed(index);
    });
}

// Announces one rotor to the window's side and to the network service. The index may also be
// another station's rotor, as remoteChanged() and remoteAnswer() use it; the service is absent
// until a plan first needs it.
void Station::changed(int index)
{
    emit rotorChanged(index);
    if (m_network)
        m_network->rotorChanged(index);
}

// The count can change while the station runs, as other stations' rotors are listed or go, so an
// index kept from earlier has to be checked again.
int Station::rotorCount() const
{
    const RemoteRotors *others = remotes();
    return ownRotorCount() + (others ? others->count() : 0);
}

// Null for an index out of range and also for another station's rotor, which has no Rotor here.
// Callers rely on this to tell an own rotor from the rest, so they must test the result unless
// they already know the index is an own one.
Rotor *Station::rotor(int index) const
{
    return index >= 0 && index < ownRotorCount() ? m_rotors[std::size_t(index)].get() : nullptr;
}

void Station::selectRotor(int index)
{
    if (index < 0 || index >= rotorCount() || index == m_selected)
        return;
    m_selected = index;
    // Noted before the signals go out, so that the next remoteChanged() compares with what this
    // rotor shows and not with the one selected before.
    noteSelectedShown();
    emit selectedRotorChanged(index);
    emit targetChanged(target());
    tellNetwork();
}

QString Station::device() const
{
    if (const Rotor *own = rotor(m_selected))
        return own->device();
    return rotorState(m_selected).station;
}

Station::LinkState Station::linkState() const
{
    if (const Rotor *own = rotor(m_selected))
        return own->linkState();
    // Another station's link is known only by its word. Anything but "open" or "lost" counts as
    // closed, including the "unreachable" that passOn() tests for.
    const QString link = linkStateText();
    return link == QLatin1String("open")   ? LinkState::Open
           : link == QLatin1String("lost") ? LinkState::Lost
                                           : LinkState::Closed;
}

// Tries every own rotor even when the first fails. Only the first rotor's failure is returned, and
// trying it again is left to the caller through keepTryingLink(); the others are set to keep
// trying here and report through linkFailed, marked as not final.
QString Station::openLink(const QString &missingAdvice)
{
    // A station with no rotor of its own has no line to open.
    if (m_rotors.empty())
        return {};
    const QString report = m_rotors.front()->openLink(missingAdvice);
    for (std::size_t index = 1; index < m_rotors.size(); ++index) {
        Rotor &rotor = *m_rotors[index];
        if (const QString failure = rotor.openLink(missingAdvice); !failure.isEmpty()) {
            rotor.keepTryingLink();
            // Told once the caller has the first rotor's answer, so that the
            // two are never taken for one another.
            QMetaObject::invokeMethod(
                this, [this, failure, index] { emit linkFailed(failure, false, int(index)); },
                Qt::QueuedConnection);
        }
    }
    return report;
}

void Station::keepTryingLink()
{
    if (!m_rotors.empty())
        m_rotors.front()->keepTryingLink();
}

QString Station::openNetwork()
{
    return applyNetwork(m_settings);
}

// Puts new settings to use in an order that can be undone: first the network, then the new lines,
// and only then m_settings, the rotors and the file. A failure before m_settings changes leaves
// the running rotors as they were, and the network is given its old plan again. Returns the reason
// for a refusal, or an empty text.
QString Station::apply(const StationSettings &next, const QString &missingAdvice)
{
    const QList<ControllerChoice> rotors = next.ownRotors();
    if (next.rotors().size() > kMaxRotors)
        return QStringLiteral("A station drives at most %1 rotors.").arg(kMaxRotors);
    const StationSettings before = m_settings;
    // Kept as an id because adding or removing rotors moves the indices; the index is looked up
    // again once the new rotors stand.
    const QString selectedId = rotorState(m_selected).id;
    if (const QString report = applyNetwork(next); !report.isEmpty())
        return report;

    // Every new link is opened before any is put in use, so that a choice
    // one of whose controllers fails changes nothing.
    const bool sameRotors = rotors.size() == ownRotorCount();
    // One entry for each rotor, null where the present line can stay. adopt() is given that null
    // too, so it means "no new line" and not a failure; a failed line has already ended the
    // function by then.
    std::vector<std::unique_ptr<RotatorLink>> links(std::size_t(rotors.size()));
    for (int index = 0; sameRotors && index < rotors.size(); ++index) {
        Rotor &rotor = *m_rotors[std::size_t(index)];
        const ControllerChoice choice = running(rotors[index], index);
        if (!rotor.needsNewLink(choice))
            continue;
        QString report;
        links[std::size_t(index)] = rotor.prepareLink(choice, missingAdvice, &report);
        if (!links[std::size_t(index)]) {
            // The lines opened so far are let go before the old network plan returns, so that a
            // refused choice leaves none of its ports held.
            for (auto &opened : links)
                opened.reset();
            applyNetwork(before);
            return report;
        }
    }
    // Has to come before adopt() and makeRotors() below, since running() reads the names and the
    // reconnect rule from m_settings.
    m_settings = next;
    if (sameRotors) {
        for (int index = 0; index < rotors.size(); ++index)
            m_rotors[std::size_t(index)]->adopt(running(rotors[index], index),
                                                std::move(links[std::size_t(index)]));
    } else {
        // Rotors added or taken away: every rotor is opened anew, and the
        // choice stands only when each opens, as for an edited rotor. The
        // rotors as they were come back otherwise; one of them that cannot
        // open is reported and tried again, as at start-up.
        m_rotors.clear();
        // The old rotors are gone by now, so a new one may open a port that one of them was using.
        // The loop that follows stops at the first rotor that fails, as one failure is enough to
        // give up the choice.
        makeRotors();
        QString report;
        for (std::size_t index = 0; index < m_rotors.size() && report.isEmpty(); ++index)
            report = m_rotors[index]->openLink(missingAdvice);
        if (!report.isEmpty()) {
            // The old settings must be back before makeRotors() runs, or it would build the
            // refused rotors a second time.
            m_settings = before;
            m_rotors.clear();
            makeRotors();
            applyNetwork(before);
            if (const QString again = openLink(missingAdvice); !again.isEmpty()) {
                emit linkFailed(again, false, 0);
                keepTryingLink();
            }
            return report;
        }
        // With own rotors 0 to 2 and index 2 selected, removing that rotor leaves its id unknown
        // and selects min(2, 1), which is 1. With no own rotor left the inner value is -1, and the
        // outer max() makes it 0.
        m_selected = rotorWithId(selectedId)
                         .value_or(std::max(0, std::min(m_selected, ownRotorCount() - 1)));
        noteSelectedShown();
        emit selectedRotorChanged(m_selected);
        // Rotors made anew while the wind holds them are parked with the rest.
        for (int index = 0; m_storm.held() && index < ownRotorCount(); ++index)
            parkForWind(index);
    }
    m_storm.setChoice(m_settings.storm);
    // A file that cannot be written is only logged: the settings are already in use, so apply()
    // still reports success, and they last until the program ends.
    if (const QString error = saveSettings(m_settings); !error.isEmpty())
        qCWarning(lcStation).noquote() << error;
    emit settingsChanged();
    tellNetwork();
    return {};
}

// Turns the settings into a NetworkPlan and hands it to the service. A rotctld or web address that
// cannot be read is refused before the service is touched, so the listeners then running stay as
// they are.
QString Station::applyNetwork(const StationSettings &settings)
{
    NetworkPlan plan;
    const QList<ControllerChoice> rotors = settings.ownRotors();
    for (int index = 0; index < rotors.size(); ++index) {
        // The first rotor's listener is set in the network settings and the others' in their own.
        // A plan is appended even for an empty text, because its position in the list is the
        // rotor's index, which listenerSetting() also counts on.
        const QString text = index == 0 ? settings.network.listen : rotors[index].listen;
        const ListenPlan where = listenPlan(text);
        if (!text.isEmpty() && where.port == 0)
            return QStringLiteral("Cannot listen for rotctld clients on %1: write [ADDRESS:]PORT.")
                .arg(text);
        plan.rotctld.append(where);
    }
    plan.udp = settings.network.udp;
    plan.udpRotor = settings.network.udpRotor;
    plan.udpAddress = settings.network.udpAddress;
    plan.n1mmPort = settings.network.n1mmPort;
    plan.pstPort = settings.network.pstPort;
    plan.n1mmStatus = listenPlan(settings.network.n1mmStatus);
    plan.wsjtx = listenPlan(settings.wsjtx.listen);
    plan.followDx = settings.wsjtx.follow;
    if (const auto where = parseListenAddress(settings.web.listen)) {
        plan.webAddress = where->first;
        plan.webPort = where->second;
        plan.webListenText = settings.web.listen;
    } else if (!settings.web.listen.isEmpty()) {
        return QStringLiteral("Cannot serve the web page on %1: write [ADDRESS:]PORT.")
            .arg(settings.web.listen);
    }
    plan.webCertificate = settings.web.certificate;
    plan.webKey = settings.web.key;
    plan.webControlIdle = settings.web.controlIdle.value_or(plan.webControlIdle);
    plan.webHosts = settings.web.hosts;
    plan.mqtt = settings.mqtt;
    for (const auto &[id, where] : settings.mqtt.listen) {
        if (!settings.mqtt.host.isEmpty())
            plan.remoteRotctld.append({id, listenPlan(where)});
    }
    plan.storm = settings.storm;
    plan.mqttStation =
        settings.mqtt.station.isEmpty() ? QSysInfo::machineHostName() : settings.mqtt.station;
    // Once made, the service is kept. A later plan that wants nothing is still handed to it, which
    // is how it learns that its listeners are no longer asked for.
    if (!m_network) {
        // Made on first use: a station that lets no other program in never
        // loads the network code at all.
        if (!plan.wantsAny())
            return {};
        // The words for the case where no loader was given; a loader that fails can put its own
        // reason in their place.
        QString error = QStringLiteral("no module to load it from");
        NetworkServiceFactory *factory = m_networkLoader ? m_networkLoader(&error) : nullptr;
        if (!factory)
            return QStringLiteral("Cannot listen for other programs: the network module is "
                                  "missing (%1).")
                .arg(error);
        m_network = factory->createService(this);
    }
    // The other stations are watched again whatever the report says, since the plan may have added
    // or removed them even when one listener failed.
    const QString report = m_network->apply(plan);
    watchRemotes();
    const QString setting = listenerSetting(report, plan);
    if (setting.isEmpty())
        return report;
    // Qt's reasons end without a full stop.
    return report + (report.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". "))
           + setting;
}

void Station::tellNetwork()
{
    if (m_network)
        m_network->stationChanged();
}

double Station::jogged(double azimuthDeg, bool clockwise)
{
    return clockwise ? vurn::JogCW(azimuthDeg) : vurn::JogCCW(azimuthDeg);
}

double Station::turnedRound(double azimuthDeg)
{
    return vurn::LongPath(azimuthDeg);
}

// The turn asked for in the station's own window. Unlike turn(), it asks for no lease on an own
// rotor and does not count a refusal as another program's. For another station's rotor the lease
// is still respected, because passOn() checks it.
TurnResult Station::turnSelected(const Aim &asked)
{
    if (remoteOf(m_selected))
        return passOnTurn(m_selected, asked, false);
    Rotor *own = rotor(m_selected);
    if (!own)
        return noRotorYet();
    if (const TurnResult held = windRefusal(); !held.done())
        return held;
    Aim aim = asked;
    aim.resend = true;
    const TurnResult result = own->turn(aim);
    if (result.done() && !aim.locator.isEmpty())
        noteAimed(aim.locator);
    return result;
}

void Station::stopRotator()
{
    if (remoteOf(m_selected))
        passOn(m_selected, {RemoteRotors::Request::Kind::Stop}, false);
    else if (Rotor *own = rotor(m_selected))
        own->stop();
}

// A snapshot by value, for own and other stations' rotors alike. An index that fits no rotor gives
// a default state with an empty id, which lets apply(), jog() and noteSelectedShown() call it
// without a check of their own.
StationAccess::RotorState Station::rotorState(int index) const
{
    if (const std::optional<int> other = remoteOf(index)) {
        RotorState state = remotes()->state(*other);
        // The other station's last refusal is kept on this side by remoteAnswer(), so it has to be
        // added to the state here.
        if (const auto refused = m_ownerRefusals.constFind(state.id);
            refused != m_ownerRefusals.cend())
            state.ownerRefusal = *refused;
        return state;
    }
    const Rotor *found = rotor(index);
    if (!found)
        return {};
    RotorState state;
    state.id = m_ids.value(index);
    state.name = found->name();
    state.bands = found->choice().bands;
    state.targetDeg = found->target();
    state.headingDeg = found->heading();
    state.headingAgeMs = found->headingAgeMs();
    state.sentDeg = found->sent();
    state.stopped = found->stopped();
    state.range = found->antennaAzimuthRange();
    state.overTheTop = found->overTheTop();
    state.lease = m_leases[std::size_t(index)].lease;
    state.hasElevation = found->hasElevation();
    if (state.hasElevation) {
        state.targetElevationDeg = found->targetElevation();
        state.elevationDeg = found->elevation();
        state.elevationRange = found->elevationRange();
    }
    state.linkAvailable = found->linkAvailable();
    state.link = linkWord(found->linkState());
    state.tracking = found->tracking();
    state.trackingNote = found->trackingNote();
    state.trackingEnded = found->trackingEnded();
    state.body = found->bodyPosition();
    state.canMove = found->canMove();
    state.windHold = m_storm.hold();
    // Asks the settings and not the Rotor, whose name running() has filled in. The first rotor is
    // held apart from the rest, so index 2 looks at moreRotors entry 1.
    state.ownName = !(index == 0 ? m_settings.controller : m_settings.moreRotors.value(index - 1))
                         .name.isEmpty();
    return state;
}

TurnResult Station::noRotorYet() const
{
    return {TurnCode::NoRotor,
            QStringLiteral("There is no rotor to turn yet: this station has none of its own, and "
                           "the shack network's broker has listed no other station's.")};
}

// Rotors are counted from 1 in messages, so index 4 is reported as rotor 5. Passing through
// remote() counts and logs the refusal.
TurnResult Station::noRotor(int index)
{
    return remote({TurnCode::NoRotor, QStringLiteral("there is no rotor %1.").arg(index + 1)},
                  QString());
}

// Sent stands here for "no objection" and not for a command sent; callers test it with done().
// While the lease is held, an empty holder is refused like any stranger. The index must be an own
// rotor's, as the slot is read without a check.
TurnResult Station::leaseRefusal(int index, const QString &holder) const
{
    const ControlLease &lease = m_leases[std::size_t(index)].lease;
    if (!lease.held() || lease.holder == holder)
        return {TurnCode::Sent};
    TurnResult refused{TurnCode::LeaseHeld, QStringLiteral("%1 has control of %2.")
                                                .arg(lease.holder, rotor(index)->name())};
    refused.holder = lease.holder;
    return refused;
}

// The entry for other programs. The wind is checked here and not in turnRotor(), because park()
// also goes through turnRotor() and must work while the hold lasts.
TurnResult Station::turn(int index, const Aim &aim)
{
    if (remoteOf(index))
        return passOnTurn(index, aim, true);
    if (!rotor(index))
        return noRotor(index);
    if (const TurnResult held = windRefusal(); !held.done())
        return remote(held, held.reason);
    return turnRotor(index, aim);
}

TurnResult Station::windRefusal() const
{
    if (const std::optional<WindHold> hold = m_storm.hold())
        return {TurnCode::HeldForWind, hold->reason};
    return {TurnCode::Sent};
}

void Station::reportWind(double speed, const QString &topic)
{
    m_storm.take(speed, topic);
}

// Tracking ends first, or it could aim the rotor away from its park position again. Leases are not
// asked, since the wind goes before any holder. The turn's result is dropped: a rotor whose line
// is away is parked by the linkReopened handler in watch(). The index must be an own rotor's.
void Station::parkForWind(int index)
{
    Rotor *found = rotor(index);
    found->endTracking(QStringLiteral("it is parked for the wind"));
    found->turn(parkAim(index));
    changed(index);
}

TurnResult Station::turnRotor(int index, const Aim &aim)
{
    Rotor *found = rotor(index);
    if (!found)
        return noRotor(index);
    // A holder's aim: refused while another holds the lease, and it claims
    // a lease nobody holds only if the turn is carried out.
    bool claimed = false;
    if (!aim.holder.isEmpty()) {
        if (const TurnResult refused = leaseRefusal(index, aim.holder); !refused.done())
            return remote(refused, refused.reason);
        // Read before takeLease(), after which the lease is held in either case. Passing the
        // lease's own lapse time keeps its length and starts it again: a holder with 60 s who
        // turns after 50 s keeps control until 110 s, unless there is another turn.
        claimed = !m_leases[std::size_t(index)].lease.held();
        takeLease(index, aim.holder, m_leases[std::size_t(index)].lease.lapse);
    }
    const TurnResult result = found->turn(aim);
    // A lease claimed just for this turn goes back when the turn fails. One the holder already had
    // is kept.
    if (claimed && !result.done())
        releaseLease(index, aim.holder);
    if (result.outcome == Outcome::NoLink)
        return remote(result,
                      QStringLiteral("a turn of %1 to %2").arg(found->name()).arg(aim.azimuthDeg));
    if (result.outcome == Outcome::Refused)
        return remote(result, result.reason);
    if (!aim.locator.isEmpty())
        noteAimed(aim.locator);
    return result;
}

void Station::noteAimed(const QString &locator)
{
    // The check takes a pair of locators, so the same one is given twice to learn whether it is
    // valid.
    const std::string typed = vurn::ToLocatorBytes(locator.trimmed().toStdString());
    // A locator Calculate takes, or a Maidenhead locator from another
    // program, is kept; after a turn to anything else there is none, so
    // that no locator is named that the antenna no longer points to.
    const bool kept = !vurn::CheckLocators(typed, typed).failed
                      || vurn::StrictLocator(locator.toStdString()).has_value();
    const QString aimed = kept ? locator.trimmed().toUpper() : QString();
    // A locator aimed at replaces the call aimed at before.
    if (aimed != m_aimedLocator || m_aimedCall) {
        // At most one of the locator and the call is set at a time; noteAimedCall() does the same
        // the other way round. Both are changed before anyone is told, so listeners do not see the
        // old call beside the new locator.
        m_aimedLocator = aimed;
        const bool hadCall = std::exchange(m_aimedCall, std::nullopt).has_value();
        tellNetwork();
        if (hadCall)
            emit aimedCallChanged();
    }
}

// Steps from the target and not from the heading, so several jogs in a row add up while the
// antenna is still turning. An index without a rotor gives a default target here and is then
// refused by turn().
TurnResult Station::jog(int index, bool clockwise, const QString &holder)
{
    Aim aim{jogged(rotorState(index).targetDeg, clockwise)};
    aim.holder = holder;
    return turn(index, aim);
}

TurnResult Station::park(int index, const QString &holder)
{
    if (remoteOf(index))
        return passOn(index, {RemoteRotors::Request::Kind::Park});
    if (!rotor(index))
        return noRotor(index);
    // Where the wind puts it: a park is taken while it holds, too.
    Aim aim = parkAim(index);
    aim.holder = holder;
    return turnRotor(index, aim);
}

// Each axis falls back by itself: the azimuth to kParkAzimuthDeg, the elevation to the lowest the
// rotor reports, so a range of 5 to 90 parks at 5. The elevation stays unset for a rotor without
// one. The index must be an own rotor's.
Aim Station::parkAim(int index) const
{
    const Rotor *found = rotor(index);
    const ControllerChoice &choice = found->choice();
    Aim aim{choice.parkAzimuthDeg.value_or(kParkAzimuthDeg)};
    if (found->hasElevation())
        aim.elevationDeg = choice.parkElevationDeg.value_or(found->elevationRange().first);
    aim.ownSide = true;
    return aim;
}

TurnResult Station::track(int index, std::optional<vurn::SkyBody> body, const QString &holder)
{
    if (remoteOf(index)) {
        RemoteRotors::Request request{RemoteRotors::Request::Kind::Track};
        request.body = body;
        return passOn(index, request);
    }
    Rotor *found = rotor(index);
    if (!found)
        return noRotor(index);
    if (const TurnResult refused = leaseRefusal(index, holder); !refused.done())
        return remote(refused, refused.reason);
    // Ending the tracking comes before the wind check, so that it can be asked for while the wind
    // holds the rotors. It still needs the lease to be free or the caller's own.
    if (!body) {
        found->endTracking(QStringLiteral("it was asked to"));
        return {TurnCode::Held};
    }
    if (const TurnResult held = windRefusal(); !held.done())
        return remote(held, held.reason);
    // Answered, not counted: the caller says why to whoever asked.
    if (const QString why = stationLocatorRefusal(m_settings.locator); !why.isEmpty())
        return {TurnCode::NoLocator, why};
    // The result is used below without a test, so the refusal check above has to stay ahead of it.
    // The lease is taken only after these checks, so a request refused by them claims nothing.
    const std::optional<std::string> home = vurn::StrictLocator(m_settings.locator.toStdString());
    if (!holder.isEmpty())
        takeLease(index, holder, m_leases[std::size_t(index)].lease.lapse);
    const vurn::GeoPoint place = vurn::DecodeStrictLocator(*home);
    found->track(*body, place.latitude, place.longitude);
    return {TurnCode::Sent};
}

TurnResult Station::stopRotor(int index)
{
    if (remoteOf(index))
        return passOn(index, {RemoteRotors::Request::Kind::Stop});
    Rotor *found = rotor(index);
    if (!found)
        return noRotor(index);
    const bool available = found->linkAvailable();
    // Obeyed from anyone, lease or none; asked while the line is away it
    // still keeps the last turn from being resumed.
    found->stop();
    if (!available)
        return remote({TurnCode::NoLink}, QStringLiteral("a stop of %1").arg(found->name()));
    return {TurnCode::Sent};
}

// Takes, renews or takes over a lease. A holder who asks again keeps the original start time and
// only gets a new lapse time, with no signal sent. With takeOver the present holder is not asked,
// and the lease changes hands as a fresh one.
TurnResult Station::takeLease(int index, const QString &holder,
                              std::optional<std::chrono::milliseconds> lapse, bool takeOver)
{
    // Another station's lease is that station's, held by this position
    // whichever of its users asks, for as long as the owner keeps it.
    if (remoteOf(index)) {
        if (holder.isEmpty())
            return {TurnCode::NotFound, QStringLiteral("A lease needs a holder.")};
        return passOn(index, {RemoteRotors::Request::Kind::Take});
    }
    if (!rotor(index))
        return noRotor(index);
    LeaseSlot &slot = m_leases[std::size_t(index)];
    if (holder.isEmpty())
        return {TurnCode::NotFound, QStringLiteral("A lease needs a holder.")};
    if (!takeOver) {
        if (const TurnResult refused = leaseRefusal(index, holder); !refused.done())
            return refused;
    }
    const bool fresh = slot.lease.holder != holder;
    if (fresh) {
        slot.lease.holder = holder;
        slot.lease.since = QDateTime::currentDateTimeUtc();
    }
    slot.lease.lapse = lapse;
    // Starting a timer that already runs begins its time anew, which is what renews a lease.
    // Without a lapse time the timer must be stopped, or the one set earlier would still end the
    // lease.
    if (lapse)
        slot.lapse->start(*lapse);
    else
        slot.lapse->stop();
    if (fresh) {
        emit leaseChanged(index);
        changed(index);
    }
    return {TurnCode::Sent};
}

// Only the holder can release, and false means that nothing was released. For another station's
// rotor the lease is held in this position's name, so any named user here may give it back, and
// true then means only that the request was sent.
bool Station::releaseLease(int index, const QString &holder)
{
    if (remoteOf(index)) {
        if (holder.isEmpty() || rotorState(index).lease.holder != remotes()->positionName())
            return false;
        return passOn(index, {RemoteRotors::Request::Kind::Release}).done();
    }
    if (!rotor(index) || holder.isEmpty())
        return false;
    LeaseSlot &slot = m_leases[std::size_t(index)];
    if (slot.lease.holder != holder)
        return false;
    // Cleared before the signals, so that whoever reads the state on leaseChanged finds the rotor
    // free.
    slot.lease = {};
    slot.lapse->stop();
    emit leaseChanged(index);
    changed(index);
    return true;
}

// Own rotors are searched first, so an own id wins over the same id at another station. The index
// is good only until rotors come or go.
std::optional<int> Station::rotorWithId(const QString &id) const
{
    if (const qsizetype found = m_ids.indexOf(id); found >= 0)
        return int(found);
    for (int index = ownRotorCount(); index < rotorCount(); ++index) {
        if (rotorState(index).id == id)
            return index;
    }
    return std::nullopt;
}

TurnResult Station::move(int index, Move way, int speed)
{
    // Not among the shack network's commands: a rotor is moved one way
    // only at its own station.
    if (remoteOf(index))
        return remote({TurnCode::NotAvailable,
                       QStringLiteral("%1 can be moved one way only at its own station.")
                           .arg(rotorState(index).name)},
                      QString());
    Rotor *found = rotor(index);
    if (!found)
        return noRotor(index);
    if (const TurnResult held = windRefusal(); !held.done())
        return remote(held, held.reason);
    const TurnResult result = found->move(way, speed);
    if (result.outcome == Outcome::NoLink)
        return remote(result, QStringLiteral("a move of %1").arg(found->name()));
    if (result.outcome == Outcome::Refused)
        return remote(result, result.reason);
    return result;
}

void Station::reportDx(const QString &call, const QString &grid, const QString &deGrid)
{
    // A report that repeats the last one is dropped, so listeners hear only of a change in one of
    // the three texts.
    if (call == m_dx.call && grid == m_dx.grid && deGrid == m_dx.deGrid)
        return;
    m_dx = {call, grid, deGrid};
    emit dxChanged(call, grid, deGrid);
}

// Counts and logs a refusal and returns it unchanged, so that a caller can do both in its return
// statement. For a missing line the text names the request, as in "(a stop of Tower)"; otherwise
// an empty text means that the refusal's own reason is logged.
TurnResult Station::remote(TurnResult refused, const QString &what)
{
    noteRefusal(refused.outcome == Outcome::NoLink
                    ? QStringLiteral("ignored a request from another program (%1): the controller "
                                     "is not connected.")
                          .arg(what)
                    : QStringLiteral("ignored a request from another program: %1")
                          .arg(what.isEmpty() ? refused.reason : what));
    return refused;
}

void Station::noteRefusal(const QString &text)
{
    // The count takes in every refusal, the log only some. Refusals at 0, 400 and 1100 ms count as
    // three and log two, at 0 and 1100, because the clock starts again only when a note is
    // written.
    ++m_refusedRequests;
    if (!m_lastRefusalNote.isValid() || m_lastRefusalNote.hasExpired(kRefusalNoteIntervalMs)) {
        m_lastRefusalNote.start();
        qCWarning(lcStation).noquote() << text;
    }
}

// Works out where a call lies and how to aim there, without turning anything. A failure returns
// what was found up to then: with no usable locator the entity and its position are still filled
// in, so callers must ask found() before they use the azimuth.
StationAccess::CallBearing Station::callBearing(const QString &call, bool longPath,
                                                const QString &from) const
{
    using Problem = CallBearing::Problem;
    CallBearing bearing;
    bearing.call = call.trimmed().toUpper();
    bearing.longPath = longPath;
    const auto failed = [&bearing](Problem problem, const QString &why) {
        bearing.problem = problem;
        bearing.why = why;
        return bearing;
    };
    if (!isCallText(bearing.call))
        return failed(
            Problem::UnknownCall,
            QStringLiteral("A call sign is 1 to %1 letters, digits and /.").arg(kMaxCallChars));
    // The shared pointer is held until the end, so the file's data stays valid during the lookup
    // even if another file is read meanwhile. It is null until the worker thread has finished, and
    // this thread does not wait for it.
    const std::shared_ptr<const CountryFile> read = CountryFile::ifRead(m_settings.countryFile);
    if (!read)
        return failed(Problem::NoCountryFile,
                      QStringLiteral("The country file %1 is still being read; ask again in a "
                                     "moment.")
                          .arg(m_settings.countryFile.isEmpty() ? kDefaultCountryFile
                                                                : m_settings.countryFile));
    const CountryFile &countries = *read;
    if (!countries.isValid())
        return failed(Problem::NoCountryFile,
                      QStringLiteral("No country file: %1 (%2)")
                          .arg(countries.errorString(), countryFileAdvice(m_settings.countryFile)));
    QString noEntity;
    const std::optional<CallEntity> entity = countries.lookup(bearing.call, &noEntity);
    if (!entity)
        return failed(Problem::UnknownCall, noEntity);
    bearing.entity = entity->name;
    bearing.latitudeDeg = entity->latitudeDeg;
    bearing.longitudeDeg = entity->longitudeDeg;
    // A locator given by the caller replaces the station's own and is judged by LocatorPath()
    // alone; the station's is first checked for a more exact reason.
    const QString home = (from.isEmpty() ? m_settings.locator : from).trimmed();
    if (from.isEmpty())
        if (const QString why = stationLocatorRefusal(home); !why.isEmpty())
            return failed(Problem::NoLocator, why);
    const std::optional<vurn::PathResult> path =
        vurn::LocatorPath(home.toStdString(),
                          vurn::GeoPoint{entity->latitudeDeg, entity->longitudeDeg});
    if (!path)
        return failed(Problem::NoLocator,
                      QStringLiteral("%1 is no locator to aim from.").arg(home));
    // A short path of 60 degrees and 4000 miles becomes a long one of 240 degrees and 24901 - 4000
    // = 20901 miles.
    bearing.azimuthDeg = longPath ? vurn::LongPath(path->azimuth) : path->azimuth;
    bearing.distanceMi = longPath ? kEarthCircumferenceMi - path->distance : path->distance;
    return bearing;
}

TurnResult Station::aimRotorAtCall(int index, const CallBearing &aim, const Aim &with)
{
    // The owner places the call, from its own locator.
    if (remoteOf(index) && isCallText(aim.call)) {
        // This goes ahead even when the call could not be placed here, for want of a country file
        // or a locator, because the owner does the placing. The call is noted once the request is
        // sent, before the owner has answered.
        RemoteRotors::Request request;
        request.call = aim.call;
        request.longPath = aim.longPath;
        request.elevationDeg = with.elevationDeg;
        const TurnResult result = passOn(index, request);
        if (result.done())
            noteAimedCall(aim);
        return result;
    }
    if (!aim.found())
        return remote({aim.problem == CallBearing::Problem::NoLocator ? TurnCode::NoLocator
                                                                      : TurnCode::NotFound,
                       aim.why},
                      QStringLiteral("a turn to %1: %2").arg(aim.call, aim.why));
    Aim turned = with;
    turned.azimuthDeg = aim.azimuthDeg;
    // The bearing already belongs to the path asked for, so leaving a long path set would turn it
    // round a second time. The locator is cleared because turnRotor() would otherwise note it as
    // the place aimed at.
    turned.path = Aim::Path::Short;
    turned.locator.clear();
    const TurnResult result = turn(index, turned);
    if (result.done())
        noteAimedCall(aim);
    return result;
}

TurnResult Station::turnSelectedToCall(const CallBearing &aim)
{
    const TurnResult result = turnSelected(Aim{aim.azimuthDeg});
    if (result.done())
        noteAimedCall(aim);
    return result;
}

void Station::noteAimedCall(const CallBearing &aim)
{
    // The place aimed at is remembered for the call, and the locator is dropped so that the two do
    // not name different places.
    m_aimedCall = AimedCall{aim.call, aim.entity, aim.latitudeDeg, aim.longitudeDeg};
    m_aimedLocator.clear();
    tellNetwork();
    emit aimedCallChanged();
}

QList<StationAccess::Preset> Station::presets() const
{
    QList<Preset> named;
    for (const HeadingPreset &preset : m_settings.presets)
        named.append({preset.name, preset.azimuthDeg});
    return named;
}

TurnResult Station::turnRotorToPreset(int index, const QString &name, const Aim &with)
{
    // The owner's named headings, not this station's.
    if (remoteOf(index) && !name.isEmpty() && name.size() <= kMaxPresetNameChars) {
        RemoteRotors::Request request;
        request.preset = name;
        request.elevationDeg = with.elevationDeg;
        return passOn(index, request);
    }
    // The name must match exactly, capitals included, and the first heading of that name is used.
    // As with a call, the stored azimuth is final, so the path is set to short and any locator is
    // dropped.
    for (const HeadingPreset &preset : m_settings.presets) {
        if (preset.name == name) {
            Aim turned = with;
            turned.azimuthDeg = preset.azimuthDeg;
            turned.path = Aim::Path::Short;
            turned.locator.clear();
            return turn(index, turned);
        }
    }
    // The name is another program's text: a line of its own in the log at most.
    QString shown = name.left(kMaxPresetNameChars);
    // A line break in the name would start a line of its own in the log, so "a" and "b" with one
    // between them are shown as "a?b".
    for (QChar &character : shown) {
        if (!character.isPrint())
            character = QLatin1Char('?');
    }
    const QString why = QStringLiteral("there is no heading named \"%1\".").arg(shown);
    return remote({TurnCode::NotFound, why}, why);
}

RemoteRotors *Station::remotes() const
{
    return m_network ? m_network->remoteRotors() : nullptr;
}

// With two own rotors and three others, index 3 gives 1, while index 1 (an own rotor) and index 5
// (past the end) give none. Before the network service exists the answer is none for any index.
std::optional<int> Station::remoteOf(int index) const
{
    const RemoteRotors *others = remotes();
    const int other = index - ownRotorCount();
    return others && other >= 0 && other < others->count() ? std::optional(other) : std::nullopt;
}

TurnResult Station::passOnTurn(int index, const Aim &aim, bool counted)
{
    RemoteRotors::Request request;
    // The long path's bearing is turned round here: the owner takes the
    // antenna's bearing as it is.
    request.azimuthDeg = aim.path == Aim::Path::Long ? turnedRound(aim.azimuthDeg) : aim.azimuthDeg;
    request.elevationDeg = aim.elevationDeg;
    const TurnResult result = passOn(index, request, counted);
    if (result.done() && !aim.locator.isEmpty())
        noteAimed(aim.locator);
    return result;
}

// The caller must have found remoteOf() to hold for the index, since it is not tested here. What
// can be refused from the last known state is refused at once; done() on the result means only
// that the request went out. With counted false, as for the station's own window, a refusal is
// returned but not noted.
TurnResult Station::passOn(int index, const RemoteRotors::Request &request, bool counted)
{
    using Kind = RemoteRotors::Request::Kind;
    RemoteRotors *others = remotes();
    const int other = index - ownRotorCount();
    const RotorState state = others->state(other);
    const auto refuse = [&](TurnResult refused) {
        if (counted)
            noteRefusal(
                QStringLiteral("ignored a request from another program: %1").arg(refused.reason));
        return refused;
    };
    if (state.link == QLatin1String("unreachable"))
        return refuse({TurnCode::NoLink, QStringLiteral("%1 cannot be reached: the shack's broker "
                                                        "or %2 is gone.")
                                             .arg(state.name, state.station)});
    // Stop is obeyed from anyone, and a release asks nothing of another.
    const QString position = others->positionName();
    if (request.kind != Kind::Stop && request.kind != Kind::Release && state.lease.held()
        && state.lease.holder != position) {
        TurnResult refused{TurnCode::LeaseHeld, QStringLiteral("%1 has control of %2.")
                                                    .arg(state.lease.holder, state.name)};
        refused.holder = state.lease.holder;
        return refuse(refused);
    }
    if ((request.azimuthDeg && !std::isfinite(*request.azimuthDeg))
        || (request.elevationDeg && !std::isfinite(*request.elevationDeg)))
        return refuse({TurnCode::NotFinite, QStringLiteral("The azimuth and elevation must be "
                                                           "numbers.")});
    // The answer is matched by id, because the index may belong to another rotor by the time it
    // arrives. A request that could not be sent is refused like the cases above.
    const TurnResult result =
        others->send(other, request,
                     [this, id = state.id](const TurnResult &answer) { remoteAnswer(id, answer); });
    return result.done() ? result : refuse(result);
}

void Station::remoteAnswer(const QString &id, const TurnResult &result)
{
    // Its station may have gone meanwhile, and the indices moved.
    const std::optional<int> index = rotorWithId(id);
    if (!index)
        return;
    if (!result.done())
        noteRefusal(QStringLiteral("a request for %1 was not carried out: %2")
                        .arg(rotorState(*index).name, result.reason));
    // Kept in its state, so that a door that answered "passed on" (the web
    // page) can say what came of it.
    const bool wasRefused = m_ownerRefusals.contains(id);
    if (!result.done())
        m_ownerRefusals.insert(id, {result.reason, QDateTime::currentDateTimeUtc()});
    else
        m_ownerRefusals.remove(id);
    emit remoteAnswered(*index, result);
    if (wasRefused || !result.done())
        changed(*index);
}

void Station::watchRemotes()
{
    // The list is then gone through once without waiting for news. This also covers a network that
    // no longer has other stations, where the selection may have to return to an own rotor.
    if (RemoteRotors *others = remotes())
        others->watch([this](std::optional<int> rotor) { remoteChanged(rotor); });
    remoteChanged(std::nullopt);
}

// Compares the other stations' rotors with those last seen. The argument counts within their list
// and not within the station's, and none means all of them. A change in which rotors are listed,
// or in their order, is handled first and ends the function, because the old and new states no
// longer pair up by position.
void Station::remoteChanged(std::optional<int> rotor)
{
    const int own = ownRotorCount();
    QList<RotorState> now;
    for (int index = own; index < rotorCount(); ++index)
        now << rotorState(index);
    const auto idsOf = [](const QList<RotorState> &states) {
        QStringList ids;
        for (const RotorState &state : states)
            ids << state.id;
        return ids;
    };
    const QList<RotorState> before = std::exchange(m_remoteSeen, now);
    if (idsOf(before) != idsOf(now)) {
        // Rotors came or went: the selected one stays selected where it is
        // still listed; one gone leaves the first selected.
        const int selected = m_selected;
        if (selected >= own) {
            // With two own rotors and index 3 selected, the old list's entry 1 gives the id; if
            // that rotor is now entry 0, the selection becomes 2. The old list is needed because
            // index 3 may already mean another rotor, or none.
            const qsizetype at = idsOf(now).indexOf(before.value(selected - own).id);
            m_selected = at < 0 ? 0 : own + int(at);
        }
        noteSelectedShown();
        emit selectedRotorChanged(m_selected);
        if (m_selected != selected || selected >= own)
            emit targetChanged(target());
        tellNetwork();
        return;
    }
    for (int other = 0; other < now.size(); ++other) {
        if (rotor && *rotor != other)
            continue;
        const int index = own + other;
        if (index == m_selected) {
            // Other stations' rotors report only that something changed, so the last values shown
            // are compared to find out what did. A heading that is no longer known sends no
            // headingChanged, as there is no number to send with it.
            const Shown shown = m_shown;
            noteSelectedShown();
            if (m_shown.targetDeg != shown.targetDeg)
                emit targetChanged(m_shown.targetDeg);
            if (m_shown.headingDeg && m_shown.headingDeg != shown.headingDeg)
                emit headingChanged(*m_shown.headingDeg);
            if (m_shown.link != shown.link)
                emit linkStateChanged(linkState());
        }
        if (now[other].lease.holder != before.value(other).lease.holder)
            emit leaseChanged(index);
        changed(index);
    }
}

// Has to be called whenever m_selected changes. Otherwise the next remoteChanged() would compare
// the new rotor with the old one's values and could announce changes that did not happen, or miss
// some.
void Station::noteSelectedShown()
{
    const RotorState state = rotorState(m_selected);
    m_shown = {state.targetDeg, state.headingDeg, state.link};
}
