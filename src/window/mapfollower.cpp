/*
 * Links a map view to the form and the station, making the view at the first request. Signals from
 * both arrive here; small functions then reread the station's present state and push it whole into
 * the view, so no change has to be pieced together. Stops and aims travel the other way, through
 * callbacks set on the view. showStation() and its siblings use m_map without a check, so they may
 * run only once show() has made it.
 */
#include "window/mapfollower.h"

#include "logging/logging.h"
#include "station/station.h"
#include "window/mapview.h"
#include "window/rotorwords.h"
#include "window/vurnfrm.h"

#include <QEvent>
#include <QWidget>

#include <utility>

MapFollower::MapFollower(Station &station, VURNFrm &form, MapMaker makeMap)
    : m_station(station)
    , m_form(form)
    , m_makeMap(std::move(makeMap))
{
    connect(&form, &VURNFrm::mapWanted, this, &MapFollower::show);
    connect(&form, &VURNFrm::pathCalculated, this, [this](const QString &from, const QString &to) {
        m_pathFrom = from;
        m_pathTo = to;
        if (m_map)
            m_map->setPath(from, to);
    });
    // The map belongs to the window: closing the window ends the program,
    // with or without the map open.
    form.installEventFilter(this);
}

// Defined here, where MapView is a complete type: the header only declares it, and unique_ptr
// needs the full class to delete it.
MapFollower::~MapFollower() = default;

void MapFollower::show()
{
    // After a failure m_map stays null, so the next request tries again.
    if (!m_map) {
        QString error;
        m_map = m_makeMap(&error);
        if (!m_map) {
            qCWarning(lcWindow).noquote()
                << QStringLiteral("Cannot show the map: the map module is missing (%1).")
                       .arg(error);
            return;
        }
        // The lambdas below hold this bare pointer; with the window as their context, Qt cuts them
        // off when it is destroyed.
        MapView *view = m_map.get();
        QWidget *window = view->widget();
        view->setPath(m_pathFrom, m_pathTo);
        if (const auto heading = m_station.heading())
            view->setHeading(*heading);
        // Connected for as long as the map's window lives.
        connect(&m_form, &VURNFrm::storedAzimuthChanged, window,
                [view](double azimuthDeg) { view->setStoredAzimuth(azimuthDeg); });
        connect(&m_station, &Station::headingChanged, window,
                [view](double azimuthDeg) { view->setHeading(azimuthDeg); });
        connect(&m_station, &Station::settingsChanged, window, [this] { showStation(); });
        connect(&m_station, &Station::selectedRotorChanged, window, [this] { showStation(); });
        connect(&m_station, &Station::rotorChanged, window, [this] { showRotors(); });
        connect(&m_station, &Station::dxChanged, window, [this] { showDx(); });
        connect(&m_station, &Station::aimedCallChanged, window, [this] { showAimedCall(); });
        view->onStop([this] { m_form.stopRotator(); });
        // A place clicked on the map: the selected rotor turns there, and
        // the stored azimuth follows, as after a turn from another program.
        view->onAim([this](double azimuthDeg) {
            m_form.ShowRefusal(m_station.turnSelected(Aim{azimuthDeg}));
        });
        // The signals report later changes, so the present state is filled in by hand;
        // showStation() includes the rotors.
        showStation();
        showDx();
        showAimedCall();
        view->placeBeside(&m_form);
    }
    QWidget *window = m_map->widget();
    window->show();
    window->raise();
    window->activateWindow();
}

bool MapFollower::eventFilter(QObject *watched, QEvent *event)
{
    // The event is watched, not consumed: the base class returns false and the form still handles
    // its close.
    if (watched == &m_form && event->type() == QEvent::Close && m_map)
        m_map->widget()->close();
    return QObject::eventFilter(watched, event);
}

void MapFollower::showStation()
{
    m_map->setHomeLocator(m_station.settings().locator);
    // Another station's rotor is drawn with the beam a rotor has unless
    // its section says otherwise.
    const Rotor *own = m_station.rotor(m_station.selectedRotor());
    m_map->setBeamWidth(own ? own->choice().beamwidthDeg : ControllerChoice().beamwidthDeg);
    m_map->setStoredAzimuth(m_form.storedAzimuth());
    showRotors();
}

void MapFollower::showRotors()
{
    QList<MapViewRotor> rotors;
    // Index order is kept, since the selected rotor is passed as an index into this list.
    for (int index = 0; index < m_station.rotorCount(); ++index) {
        const StationAccess::RotorState state = m_station.rotorState(index);
        QString control = rotorStatusLine(state);
        if (!control.isEmpty())
            control[0] = control[0].toUpper();
        // Values follow the order of MapViewRotor's fields; a field added there in the middle
        // shifts the ones after it.
        rotors.append({rotorTitle(state), state.targetDeg, state.headingDeg, state.headingAgeMs,
                       state.sentDeg, state.stopped,
                       state.hasElevation ? std::optional(state.elevation()) : std::nullopt,
                       state.trackingLine(), control, unreachable(state)});
    }
    m_map->setRotors(rotors, m_station.selectedRotor());
}

void MapFollower::showDx()
{
    m_map->setDx(m_station.dx().call, m_station.dx().grid);
}

void MapFollower::showAimedCall()
{
    const std::optional<StationAccess::AimedCall> aimed = m_station.aimedCall();
    // An empty name tells the view there is no entity; the zeros then only fill the arguments.
    m_map->setAimedEntity(aimed ? aimed->entity : QString(), aimed ? aimed->latitudeDeg : 0.0,
                          aimed ? aimed->longitudeDeg : 0.0);
}
