#include "network/networkplugin.h"

#include "logging/logging.h"
#include "network/rotctldserver.h"
#include "network/rotctlprotocol.h"
#include "network/udprotorlistener.h"
#include "network/wsjtxlistener.h"
#include "network/web/webserver.h"
#include "network/mqtt/mqttremoterotors.h"
#include "network/mqtt/mqttstation.h"
#include "station/settings.h"

#include <algorithm>

namespace {

QString addressText(const ListenPlan &where)
{
    return where.text.isEmpty() ? QStringLiteral("%1:%2").arg(where.address).arg(where.port)
                                : where.text;
}

// Where the UDP rotor packets are taken: this computer only, unless the
// user names another address (the logger on another computer).
QHostAddress udpAddress(const NetworkPlan &plan)
{
    return plan.udpAddress.isEmpty() ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(plan.udpAddress);
}

// The RPRT code rotctld answers for what the station did with a request:
// Hamlib's own for the same (rot_set_position's RIG_EINVAL outside the
// range, RIG_EIO for a rotator it cannot reach).
int rotctldCode(const TurnResult &result)
{
    switch (result.code) {
    case TurnCode::Sent:
    case TurnCode::Held:
        return vurn::kRotctlOk;
    case TurnCode::NoLink:
    case TurnCode::NoRotor:
        return vurn::kRotctlIoError;
    case TurnCode::LeaseHeld:
    case TurnCode::HeldForWind:
        return vurn::kRotctlRejected;
    case TurnCode::NotAvailable:
        return vurn::kRotctlNotAvailable;
    case TurnCode::NotFinite:
    case TurnCode::AzimuthOutOfRange:
    case TurnCode::ElevationOutOfRange:
    case TurnCode::NotFound:
    case TurnCode::NoLocator:
    case TurnCode::Refused:
        break;
    }
    return vurn::kRotctlInvalid;
}

// The same broker, account and names: the rotctld listeners of other
// stations' rotors changed alone keep the connection.
bool sameBroker(MqttChoice one, MqttChoice other)
{
    one.listen.clear();
    other.listen.clear();
    return one == other;
}

// A listener that other computers can reach is the user's choice, and said.
void warnReachable(const QString &what)
{
    qCWarning(lcNetwork).noquote()
        << QStringLiteral("warning: listening for %1: anyone who can reach that address can turn "
                          "the antenna.")
               .arg(what);
}

} // namespace

NetworkControl::NetworkControl(StationAccess *station, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_remote(std::make_unique<MqttRemoteRotors>())
{
}

NetworkControl::~NetworkControl() = default;

RemoteRotors *NetworkControl::remoteRotors()
{
    return m_remote->running() ? m_remote.get() : nullptr;
}

QString NetworkControl::apply(const NetworkPlan &plan)
{
    for (const ListenPlan &where : plan.rotctld) {
        if (where.port != 0 && QHostAddress(where.address).isNull())
            return QStringLiteral("Cannot listen for rotctld clients on %1: not an IP address.")
                .arg(addressText(where));
    }
    if (plan.udp && udpAddress(plan).isNull())
        return QStringLiteral("Cannot listen for rotor packets on %1: not an IP address.")
            .arg(plan.udpAddress);
    if (plan.udp && plan.n1mmStatus.port != 0 && QHostAddress(plan.n1mmStatus.address).isNull())
        return QStringLiteral("Cannot send rotor positions to %1: not an IP address.")
            .arg(addressText(plan.n1mmStatus));
    if (plan.wsjtx.port != 0 && QHostAddress(plan.wsjtx.address).isNull())
        return QStringLiteral("Cannot listen for WSJT-X on %1: not an IP address.")
            .arg(addressText(plan.wsjtx));
    // Each part is put in use or left as it was; the first that fails
    // takes the parts before it back to what they were.
    const auto serverPlan = [](const NetworkPlan &of, int rotor) {
        return rotor < of.rotctld.size() ? of.rotctld[rotor] : ListenPlan{};
    };
    const int servers = int(std::max(plan.rotctld.size(), qsizetype(m_servers.size())));
    QString report;
    int done = 0;
    for (; done < servers && report.isEmpty(); ++done)
        report = applyServer(done, serverPlan(plan, done));
    const bool udpBefore = report.isEmpty();
    if (report.isEmpty())
        report = applyUdp(plan);
    if (report.isEmpty())
        report = applyWsjtx(plan);
    const bool wsjtxBefore = report.isEmpty();
    if (report.isEmpty())
        report = applyWeb(plan);
    if (report.isEmpty())
        report = applyMqtt(plan);
    if (report.isEmpty())
        report = applyRemoteServers(plan);
    if (!report.isEmpty()) {
        for (int rotor = 0; rotor < done; ++rotor)
            applyServer(rotor, serverPlan(m_plan, rotor));
        if (udpBefore)
            applyUdp(m_plan);
        if (wsjtxBefore)
            applyWsjtx(m_plan);
        return report;
    }
    for (const ListenPlan &where : plan.rotctld) {
        if (where.port != 0 && !QHostAddress(where.address).isLoopback()
            && !m_plan.rotctld.contains(where))
            warnReachable(QStringLiteral("rotctld clients on %1").arg(addressText(where)));
    }
    const QHostAddress packets = udpAddress(plan);
    if (plan.udp && !packets.isLoopback()
        && !(m_plan.udp && udpAddress(m_plan) == packets && m_plan.n1mmPort == plan.n1mmPort
             && m_plan.pstPort == plan.pstPort))
        warnReachable(QStringLiteral("rotor packets on %1 (UDP ports %2 and %3)")
                          .arg(packets.toString())
                          .arg(plan.n1mmPort)
                          .arg(plan.pstPort));
    if (plan.wsjtx.port != 0 && plan.followDx && !QHostAddress(plan.wsjtx.address).isLoopback()
        && !(m_plan.followDx && m_plan.wsjtx == plan.wsjtx))
        warnReachable(
            QStringLiteral("WSJT-X on %1 and following the DX").arg(addressText(plan.wsjtx)));
    m_plan = plan;
    if (m_udp)
        configureUdp(plan);
    if (m_wsjtx)
        m_wsjtx->setFollow(plan.followDx);
    stationChanged();
    return {};
}

QString NetworkControl::applyServer(int rotor, const ListenPlan &where)
{
    if (rotor >= int(m_servers.size()))
        m_servers.resize(std::size_t(rotor) + 1);
    Server &slot = m_servers[std::size_t(rotor)];
    if (where == slot.where)
        return {};
    if (where.port == 0) {
        useServer(rotor, nullptr, {});
        return {};
    }
    // The new server listens before the old one goes, so that a choice that
    // cannot listen leaves the old one serving. Only where the old one holds
    // the very port does it let go first, and take the port back on failure.
    const QHostAddress address(where.address);
    auto server = std::make_unique<RotctldServer>();
    QString report = server->listen(address, where.port);
    if (!report.isEmpty() && where.port == slot.where.port) {
        const ListenPlan old = slot.where;
        useServer(rotor, nullptr, {});
        report = server->listen(address, where.port);
        if (!report.isEmpty()) {
            applyServer(rotor, old);
            return report;
        }
    }
    if (!report.isEmpty())
        return report;
    useServer(rotor, std::move(server), where);
    return {};
}

QString NetworkControl::applyUdp(const NetworkPlan &plan)
{
    if (!plan.udp) {
        m_udp.reset();
        return {};
    }
    if (m_udp && udpAddress(plan) == m_udpAddress && plan.n1mmPort == m_plan.n1mmPort
        && plan.pstPort == m_plan.pstPort)
        return {};
    // The ports are held alone: where the old listener's address covers
    // the new one's ports, it lets go first, and listens again on failure.
    auto udp = std::make_unique<UdpRotorListener>(m_station, plan.n1mmPort, plan.pstPort);
    if (QString report = udp->listen(udpAddress(plan)); !report.isEmpty()) {
        if (!m_udp)
            return report;
        m_udp->close();
        report = udp->listen(udpAddress(plan));
        if (!report.isEmpty()) {
            m_udp->listen(m_udpAddress);
            return report;
        }
    }
    m_udp = std::move(udp);
    m_udpAddress = udpAddress(plan);
    configureUdp(plan);
    return {};
}

QString NetworkControl::applyWeb(const NetworkPlan &plan)
{
    const bool same = plan.webPort == m_plan.webPort && plan.webAddress == m_plan.webAddress
                      && plan.webCertificate == m_plan.webCertificate
                      && plan.webKey == m_plan.webKey && plan.webHosts == m_plan.webHosts;
    if (same && (m_web != nullptr) == (plan.webPort != 0)) {
        if (m_web)
            m_web->setControlIdle(plan.webControlIdle);
        return {};
    }
    if (plan.webPort == 0) {
        m_web.reset();
        return {};
    }
    // As the rotctld server: the new one listens before the old one goes,
    // unless the old one holds the very port.
    auto web = std::make_unique<WebServer>(m_station);
    QString report = web->listen(plan);
    if (!report.isEmpty() && m_web && plan.webPort == m_plan.webPort) {
        m_web.reset();
        web = std::make_unique<WebServer>(m_station);
        report = web->listen(plan);
        if (!report.isEmpty()) {
            auto old = std::make_unique<WebServer>(m_station);
            if (old->listen(m_plan).isEmpty())
                m_web = std::move(old);
            return report;
        }
    }
    if (!report.isEmpty())
        return report;
    m_web = std::move(web);
    return {};
}

QString NetworkControl::applyMqtt(const NetworkPlan &plan)
{
    const MqttChoice &broker = plan.mqtt;
    if (broker.host.isEmpty()) {
        m_mqtt.reset();
        m_remote->stop();
        return {};
    }
    if (m_mqtt && m_mqtt->stationName() == plan.mqttStation && sameBroker(m_mqtt->broker(), broker)
        && m_mqtt->wind().topic == plan.storm.topic && m_mqtt->wind().field == plan.storm.field) {
        m_mqtt->setLeaseLapse(plan.webControlIdle);
        return {};
    }
    // A station is on one broker at a time: the old connection goes first
    // (its goodbye said), the new one reconnects by itself until it is heard.
    m_mqtt.reset();
    m_remote->stop();
    auto mqtt = std::make_unique<MqttStation>(m_station);
    if (QString report = mqtt->start(plan); !report.isEmpty())
        return report;
    // Beside it, the operating position: every other station's rotors, in
    // the name the broker's ACL lets its account write commands in.
    QString position = broker.position;
    if (position.isEmpty() && isTopicName(broker.user))
        position = broker.user;
    if (position.isEmpty()) {
        position = plan.mqttStation;
        if (!broker.user.isEmpty())
            qCWarning(lcNetwork).noquote()
                << QStringLiteral("MQTT: the account %1 is no position name, so this position is "
                                  "named %2, as the station; give [mqtt] position= the name the "
                                  "broker lets it write commands in.")
                       .arg(broker.user, position);
    }
    if (QString report = m_remote->start(plan, position, plan.mqttStation); !report.isEmpty())
        return report;
    m_mqtt = std::move(mqtt);
    return {};
}

void NetworkControl::configureUdp(const NetworkPlan &plan)
{
    m_udp->setRotorAlias(plan.udpRotor);
    m_udp->setStatusTarget(QHostAddress(plan.n1mmStatus.address), plan.n1mmStatus.port);
}

QString NetworkControl::applyWsjtx(const NetworkPlan &plan)
{
    if (plan.wsjtx.port == 0) {
        m_wsjtx.reset();
        return {};
    }
    if (m_wsjtx && plan.wsjtx == m_wsjtxWhere)
        return {};
    // The new listener binds before the old one goes, as a rotctld server
    // does; a unicast port is held alone, so where the old one holds the
    // very port it lets go first, and takes it back on failure.
    const QHostAddress address(plan.wsjtx.address);
    auto wsjtx = std::make_unique<WsjtxListener>(m_station);
    QString report = wsjtx->listen(address, plan.wsjtx.port);
    if (!report.isEmpty() && m_wsjtx && plan.wsjtx.port == m_wsjtxWhere.port) {
        NetworkPlan back = m_plan;
        back.wsjtx = m_wsjtxWhere;
        m_wsjtx.reset();
        report = wsjtx->listen(address, plan.wsjtx.port);
        if (!report.isEmpty()) {
            applyWsjtx(back);
            return report;
        }
    }
    if (!report.isEmpty())
        return report;
    m_wsjtx = std::move(wsjtx);
    m_wsjtxWhere = plan.wsjtx;
    m_wsjtx->setFollow(plan.followDx);
    return {};
}

void NetworkControl::useServer(int rotor, std::unique_ptr<RotctldServer> server,
                               const ListenPlan &where)
{
    Server &slot = m_servers[std::size_t(rotor)];
    slot.server = std::move(server);
    slot.where = where;
    if (!slot.server)
        return;
    slot.server->setRequestHandler(
        [this, rotor](const vurn::RotctlAction &action) { return carryOut(rotor, action); });
    tellServer(rotor);
}

int NetworkControl::carryOut(int rotor, const vurn::RotctlAction &action)
{
    switch (action.kind) {
    case vurn::RotctlAction::Kind::Turn:
        return rotctldCode(m_station->turn(rotor, Aim{action.azimuthDeg, action.elevationDeg}));
    case vurn::RotctlAction::Kind::Stop:
        return rotctldCode(m_station->stopRotor(rotor));
    case vurn::RotctlAction::Kind::Park:
        return rotctldCode(m_station->park(rotor));
    case vurn::RotctlAction::Kind::Move:
        // The protocol takes Hamlib's four directions only, which are Move's.
        return rotctldCode(
            m_station->move(rotor, static_cast<Move>(action.direction), action.speed));
    }
    return vurn::kRotctlNotAvailable;
}

QString NetworkControl::applyRemoteServers(const NetworkPlan &plan)
{
    if (plan.remoteRotctld == m_plan.remoteRotctld
        && m_remoteServers.size() == std::size_t(plan.remoteRotctld.size()))
        return {};
    // Made anew whole: another station's rotors come and go by themselves,
    // and a server asks for its rotor by id at each request.
    m_remoteServers.clear();
    for (const auto &[id, where] : plan.remoteRotctld) {
        const QHostAddress address(where.address);
        auto server = std::make_unique<RotctldServer>();
        if (const QString report =
                address.isNull()
                    ? QStringLiteral("Cannot listen for rotctld clients on %1: not an IP address.")
                          .arg(addressText(where))
                    : server->listen(address, where.port);
            !report.isEmpty())
            return QStringLiteral("%1 (for %2, [mqtt] listen= of %3)")
                .arg(report, id, settingsFilePath());
        if (!address.isLoopback() && !m_plan.remoteRotctld.contains(std::pair{id, where}))
            warnReachable(
                QStringLiteral("rotctld clients of %1 on %2").arg(id, addressText(where)));
        server->setRequestHandler([this, id = id](const vurn::RotctlAction &action) {
            const std::optional<int> rotor = m_station->rotorWithId(id);
            return rotor ? carryOut(*rotor, action) : vurn::kRotctlIoError;
        });
        m_remoteServers.push_back({id, std::move(server)});
        tellRemoteServers(id);
    }
    return {};
}

void NetworkControl::tellRemoteServers(const QString &id)
{
    for (const RemoteServer &remote : m_remoteServers) {
        if (!id.isEmpty() && remote.id != id)
            continue;
        // Not listed (yet, or any longer): its clients are told it cannot
        // be commanded.
        if (const std::optional<int> rotor = m_station->rotorWithId(remote.id))
            tellServer(*remote.server, m_station->rotorState(*rotor));
        else
            remote.server->setLinkAvailable(false);
    }
}

void NetworkControl::tellServer(int rotor)
{
    RotctldServer *server =
        rotor < int(m_servers.size()) ? m_servers[std::size_t(rotor)].server.get() : nullptr;
    if (server)
        tellServer(*server, m_station->rotorState(rotor));
}

void NetworkControl::tellServer(RotctldServer &server, const StationAccess::RotorState &state)
{
    // What the rotor's clients are told: where it points, the bearings it
    // can point at, and whether its link is there to command.
    std::optional<std::chrono::milliseconds> freshFor;
    if (state.headingAgeMs)
        freshFor = std::chrono::milliseconds(
            std::max<qint64>(0, StationAccess::kHeadingStaleMs - *state.headingAgeMs));
    server.setHeading(state.position(), freshFor);
    server.setAzimuthRange(state.range.first, state.range.second);
    server.setLinkAvailable(state.linkAvailable);
    server.setMovable(state.canMove);
    if (state.hasElevation)
        server.setElevation(state.elevation(), state.elevationRange.first,
                            state.elevationRange.second);
    else
        server.setAzimuthOnly();
}

void NetworkControl::stationChanged()
{
    for (int rotor = 0; rotor < int(m_servers.size()); ++rotor)
        tellServer(rotor);
    tellRemoteServers();
    if (m_udp)
        m_udp->stationChanged();
    if (m_web)
        m_web->stationChanged();
    if (m_mqtt)
        m_mqtt->stationChanged();
}

void NetworkControl::rotorChanged(int rotor)
{
    tellServer(rotor);
    if (!m_remoteServers.empty())
        if (const StationAccess::RotorState state = m_station->rotorState(rotor); state.isRemote())
            tellRemoteServers(state.id);
    if (m_udp)
        m_udp->rotorChanged(rotor);
    if (m_web)
        m_web->stationChanged();
    if (m_mqtt)
        m_mqtt->rotorChanged(rotor);
}

std::unique_ptr<NetworkService> NetworkPlugin::createService(StationAccess *station)
{
    return std::make_unique<NetworkControl>(station);
}

extern "C" Q_DECL_EXPORT NetworkServiceFactory *vurnNetworkServiceFactory()
{
    static NetworkPlugin factory;
    return &factory;
}

// The entry point's type is checked here, where it is defined.
static_assert(
    std::is_same_v<decltype(&vurnNetworkServiceFactory), VurnNetworkServiceFactoryFunction>);
