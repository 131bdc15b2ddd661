/*
 * Runs one MQTT client on Qt's event loop. start() checks the settings and files, makes a client
 * and begins the first attempt; from then on two socket notifiers and a one-second timer call
 * libmosquitto's read, write and misc functions, whose results go through settle(). libmosquitto
 * calls the static on...() functions back from inside such calls, with this object as user data.
 * lost() ends a connection or an attempt and arms the retry timer, which leads back to
 * connectNow(). m_connecting and m_connected tell whether a result or callback still counts as a
 * loss.
 */
#include "network/mqtt/mqttconnection.h"

#include "logging/logging.h"
#include "station/regularfile.h"

#include <QHostAddress>
#include <QSocketNotifier>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A password file holds one line; a certificate or key file is a few KiB.
constexpr qint64 kMaxPasswordFileBytes = 4096;
constexpr qint64 kMaxTlsFileBytes = 1024 * 1024;
// Where the system's CAs are when the settings name none.
const char *const kSystemCaPath = "/etc/ssl/certs";
// How often libmosquitto's keep-alive and retries run, ms.
constexpr int kHousekeepingMs = 1000;
// Housekeeping rounds a connection may take before the broker answers it.
constexpr int kConnectRounds = 15;
// The most packets read at once from TLS's own buffer before the event
// loop turns again.
constexpr int kMaxBufferedReads = 64;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// An IPv6 address is bracketed so that its own colons are not taken for the port's: "::1" with
// port 8883 gives "[::1]:8883".
QString brokerText(const MqttChoice &broker)
{
    return broker.host.contains(QLatin1Char(':'))
               ? QStringLiteral("[%1]:%2").arg(broker.host).arg(broker.port)
               : QStringLiteral("%1:%2").arg(broker.host).arg(broker.port);
}

// The password, the file's first line; or why it cannot be used.
QString readPassword(const QString &path, QByteArray *password)
{
    // stat() follows a symbolic link, so the owner and mode checked are those of the file it
    // points to. A single permission bit for group or others is enough to refuse it: modes 0600
    // and 0400 pass, 0640 does not.
    const QByteArray name = path.toLocal8Bit();
    struct stat status {
    };
    if (::stat(name.constData(), &status) != 0)
        return QStringLiteral("Cannot read the MQTT password file %1: it is missing.").arg(path);
    // Only its owner, who runs VURN, may read it: a password others may read is
    // no secret.
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("The MQTT password file %1 may be read by others; make it yours "
                              "alone (chmod 600 %1).")
            .arg(path);
    const RegularFile file = readRegularFile(path, kMaxPasswordFileBytes);
    if (file.outcome != RegularFile::Outcome::Read)
        return QStringLiteral("Cannot read the MQTT password file %1: %2.").arg(path, file.reason);
    *password = file.bytes.left(file.bytes.indexOf('\n')).trimmed();
    if (password->isEmpty())
        return QStringLiteral("The MQTT password file %1 holds no password.").arg(path);
    return {};
}

// Why a TLS file named in the settings cannot be handed to TLS; empty when
// it can. (Checked here so that a FIFO or a device is never opened.)
QString tlsFileProblem(const char *key, const QString &path)
{
    // An empty path means that the setting is not given, which is no problem here; makeClient()
    // then passes null for it.
    if (path.isEmpty())
        return {};
    // Only the outcome counts: the bytes are dropped, and libmosquitto is given the path, not the
    // contents.
    const RegularFile file = readRegularFile(path, kMaxTlsFileBytes);
    if (file.outcome == RegularFile::Outcome::Read)
        return {};
    return QStringLiteral("Cannot read the [mqtt] %1 %2: %3.")
        .arg(QLatin1String(key), path, file.reason);
}

// The two protocol versions number their refusals differently, so the code must be looked up in
// the table of the version that was spoken.
QString reasonText(int protocol, int rc)
{
    return QString::fromUtf8(protocol == 5 ? mosquitto_reason_string(rc)
                                           : mosquitto_connack_string(rc));
}

} // namespace

MqttConnection::MqttConnection(QObject *parent)
    : QObject(parent)
{
    static std::once_flag initialised;
    // The library is set up once for the whole process, however many connections are made, and
    // before any of them can call mosquitto_new().
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    m_misc.setInterval(kHousekeepingMs);
    connect(&m_misc, &QTimer::timeout, this, &MqttConnection::housekeeping);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttConnection::connectNow);
}

MqttConnection::~MqttConnection()
{
    // The notifiers go first, so that none is left watching a descriptor that mosquitto_destroy()
    // closes.
    m_readWatch.reset();
    m_writeWatch.reset();
    if (m_client) {
        // A goodbye: the broker keeps the will to itself.
        const bool wasConnected = m_connected;
        // Cleared before the disconnect: if onDisconnect() is called from within it, it finds both
        // flags false and does not enter lost(), which would start the retry timer and emit a
        // signal from an object being destroyed.
        m_connected = false;
        m_connecting = false;
        if (wasConnected)
            mosquitto_disconnect(m_client);
        mosquitto_destroy(m_client);
    }
}

bool MqttConnection::isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool MqttConnection::speaksTls(const MqttChoice &broker)
{
    return broker.tls == MqttChoice::Tls::On
           || (broker.tls == MqttChoice::Tls::Auto && !isLoopback(broker.host));
}

// Returns why the connection cannot be started, or an empty string once the first attempt has been
// made. Empty does not mean connected: an attempt that fails goes to lost() and is tried again,
// and success is told by connected().
QString MqttConnection::start(const Options &options)
{
    const MqttChoice &broker = options.broker;
    if (broker.host.isEmpty() || broker.port == 0)
        return QStringLiteral("No MQTT broker is set: write [mqtt] broker=HOST:PORT.");
    const bool loopback = isLoopback(broker.host);
    m_tls = broker.tls == MqttChoice::Tls::On || (broker.tls == MqttChoice::Tls::Auto && !loopback);
    if (!m_tls && !loopback)
        qCWarning(lcNetwork).noquote()
            << QStringLiteral("warning: the MQTT broker %1 is reached without TLS ([mqtt] "
                              "tls=off): the password and every command cross the network "
                              "in the clear.")
                   .arg(brokerText(broker));
    if (!broker.passwordFile.isEmpty()) {
        if (const QString why = readPassword(broker.passwordFile, &m_password); !why.isEmpty())
            return why;
    }
    // The files are checked only when TLS will be used, and before any timer runs, so a bad path
    // is returned to the caller instead of failing again on each retry.
    if (m_tls) {
        for (const auto &[key, path] : {std::pair{"cafile", broker.cafile},
                                        {"certfile", broker.certfile},
                                        {"keyfile", broker.keyfile}}) {
            if (const QString why = tlsFileProblem(key, path); !why.isEmpty())
                return why;
        }
    }
    m_options = options;
    // Each start begins with MQTT 5; onConnect() steps down to 3.1.1 if the broker refuses it.
    m_protocol = 5;
    if (const QString why = makeClient(); !why.isEmpty())
        return why;
    m_misc.start();
    connectNow();
    return {};
}

// Replaces the client with a fresh one, set up in full but not yet connected; returns why it
// cannot. It destroys the old client, so it must not run inside a libmosquitto callback, where
// that client is still in use.
QString MqttConnection::makeClient()
{
    if (m_client)
        mosquitto_destroy(m_client);
    m_readWatch.reset();
    m_writeWatch.reset();
    // The system may give the next connection the same descriptor number. With the old one
    // forgotten, watchSocket() cannot mistake the new socket for one it already watches.
    m_socket = -1;
    m_addressed = false;
    const MqttChoice &broker = m_options.broker;
    // The true asks for a clean session, so the broker keeps no subscriptions from before; `this`
    // comes back as `self` in each callback.
    m_client = mosquitto_new(utf8(m_options.clientId).constData(), true, this);
    if (!m_client)
        return QStringLiteral("Cannot make an MQTT client.");
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION,
                         m_protocol == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // A command, an answer or a state is one small packet, wanted at once:
    // no waiting to fill a segment.
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    if (!broker.user.isEmpty())
        mosquitto_username_pw_set(m_client, utf8(broker.user).constData(),
                                  m_password.isEmpty() ? nullptr : m_password.constData());
    if (m_tls) {
        const QByteArray cafile = broker.cafile.toLocal8Bit();
        const QByteArray certfile = broker.certfile.toLocal8Bit();
        const QByteArray keyfile = broker.keyfile.toLocal8Bit();
        const auto orNull = [](const QByteArray &text) {
            return text.isEmpty() ? nullptr : text.constData();
        };
        // libmosquitto needs a CA file or a CA folder: the system's folder is given only when no
        // cafile is set, so a configured cafile is the sole source of trust.
        const int rc =
            mosquitto_tls_set(m_client, orNull(cafile), cafile.isEmpty() ? kSystemCaPath : nullptr,
                              orNull(certfile), orNull(keyfile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("Cannot use the [mqtt] TLS files: %1.")
                .arg(QString::fromUtf8(mosquitto_strerror(rc)));
    }
    // The will is part of the CONNECT packet, so it has to be set before connecting. It is sent at
    // QoS 1 and retained, so that later subscribers see it too.
    if (!m_options.willTopic.isEmpty())
        mosquitto_will_set_v5(m_client, utf8(m_options.willTopic).constData(),
                              int(m_options.willPayload.size()), m_options.willPayload.constData(),
                              1, true, nullptr);
    mosquitto_connect_v5_callback_set(m_client, &MqttConnection::onConnect);
    mosquitto_disconnect_v5_callback_set(m_client, &MqttConnection::onDisconnect);
    mosquitto_message_v5_callback_set(m_client, &MqttConnection::onMessage);
    mosquitto_subscribe_v5_callback_set(m_client, &MqttConnection::onSubscribe);
    return {};
}

void MqttConnection::connectNow()
{
    // Each attempt after the first is made by a client made anew: one that
    // lived through a loss would send again what the old session had in
    // flight (an old retained state over the one published on connecting),
    // and the session is a clean one anyway: everything is published whole
    // on each connection.
    if (m_addressed) {
        if (const QString why = makeClient(); !why.isEmpty()) {
            lost(why);
            return;
        }
    }
    const QByteArray host = utf8(m_options.broker.host);
    const int rc = mosquitto_connect_async(m_client, host.constData(), m_options.broker.port,
                                           m_options.keepAliveS);
    // Set even when the call failed: this client has been used, and the next attempt must make
    // another.
    m_addressed = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                  : QString::fromUtf8(mosquitto_strerror(rc)));
        return;
    }
    // From here a failure counts as the loss of this attempt, and housekeeping() counts the rounds
    // until the broker answers.
    m_connecting = true;
    m_connectRounds = 0;
    watchSocket();
    settle(MOSQ_ERR_SUCCESS);
}

// Makes the notifiers follow libmosquitto's current socket. It is called after each step, as the
// library may have opened or closed the socket meanwhile; an unchanged one keeps its notifiers.
void MqttConnection::watchSocket()
{
    const int socket = m_client ? mosquitto_socket(m_client) : -1;
    if (socket == m_socket && m_readWatch)
        return;
    m_readWatch.reset();
    m_writeWatch.reset();
    m_socket = socket;
    if (socket < 0)
        return;
    m_readWatch = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(m_readWatch.get(), &QSocketNotifier::activated, this, &MqttConnection::readReady);
    m_writeWatch = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    // A socket can nearly always be written to, so an enabled write notifier would fire on every
    // turn of the event loop. settle() enables it only while libmosquitto has something to send.
    m_writeWatch->setEnabled(false);
    connect(m_writeWatch.get(), &QSocketNotifier::activated, this, &MqttConnection::writeReady);
}

void MqttConnection::readReady()
{
    int rc = mosquitto_loop_read(m_client, 1);
    // TLS reads whole records: what it holds already makes no noise on the
    // socket.
    for (int reads = 0; rc == MOSQ_ERR_SUCCESS && m_tls && reads < kMaxBufferedReads; ++reads) {
        auto *tls = static_cast<SSL *>(mosquitto_ssl_get(m_client));
        // SSL_pending() counts bytes already decrypted but not yet read. The notifier sees only
        // the socket and would not fire for them, so a message could lie there until more traffic
        // came.
        if (!tls || SSL_pending(tls) <= 0)
            break;
        rc = mosquitto_loop_read(m_client, 1);
    }
    settle(rc);
}

void MqttConnection::writeReady()
{
    settle(mosquitto_loop_write(m_client, 1));
}

void MqttConnection::housekeeping()
{
    // The timer keeps running between attempts; with neither flag set there is only the retry to
    // wait for.
    if (!m_client || !(m_connected || m_connecting))
        return;
    // The timer is not restarted for an attempt, so its first round comes up to a second after it.
    // The sixteenth round is the first above kConnectRounds, which gives the broker between 15 and
    // 16 seconds.
    if (m_connecting && ++m_connectRounds > kConnectRounds) {
        lost(QStringLiteral("the broker does not answer"));
        return;
    }
    settle(mosquitto_loop_misc(m_client));
}

// Takes the result of each libmosquitto step. An error while connected or connecting ends in
// lost(); if a callback has already called lost() during the same step, both flags are false and
// the loss is not handled twice. Otherwise the notifiers are brought up to date with the socket
// and with what waits to be sent.
void MqttConnection::settle(int rc)
{
    if (!m_client)
        return;
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN && (m_connected || m_connecting)) {
        lost(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                  : QString::fromUtf8(mosquitto_strerror(rc)));
        return;
    }
    watchSocket();
    if (m_writeWatch)
        m_writeWatch->setEnabled(mosquitto_want_write(m_client));
}

void MqttConnection::lost(const QString &why)
{
    // Kept for the end, since disconnected() is emitted only for a connection that stood, not for
    // a failed attempt. Both flags are cleared before mosquitto_disconnect() below, so that
    // onDisconnect() cannot come back in here.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_connecting = false;
    // The watches may be the very ones being served: they go once it returns.
    for (auto *watch : {&m_readWatch, &m_writeWatch}) {
        if (*watch) {
            (*watch)->setEnabled(false);
            watch->release()->deleteLater();
        }
    }
    m_socket = -1;
    if (m_client && mosquitto_socket(m_client) >= 0)
        mosquitto_disconnect(m_client);
    // The same reason is logged once, not on every retry; onConnect() clears it, so that a later
    // loss is logged again.
    if (why != m_lastWhy)
        qCWarning(lcNetwork).noquote() << QStringLiteral("MQTT broker %1: %2; trying again.")
                                              .arg(brokerText(m_options.broker), why);
    m_lastWhy = why;
    // A second loss during the wait neither restarts the timer nor lengthens the delay. After a
    // connection the waits run kFirstRetryMs, twice that, four times that and so on, up to
    // kLongestRetryMs.
    if (!m_retry.isActive()) {
        m_retry.start(m_retryMs);
        m_retryMs = std::min(2 * m_retryMs, kLongestRetryMs);
    }
    // Emitted last, when the flags and the retry timer are already as they should be for a slot
    // that looks at them or calls publish().
    if (wasConnected)
        emit disconnected(why);
}

void MqttConnection::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *)
{
    auto *connection = static_cast<MqttConnection *>(self);
    if (rc == 0) {
        connection->m_connecting = false;
        connection->m_connected = true;
        connection->m_retryMs = kFirstRetryMs;
        connection->m_lastWhy.clear();
        ++connection->m_connections;
        qCInfo(lcNetwork).noquote()
            << QStringLiteral("MQTT broker %1: connected%4 (MQTT %2%3).")
                   .arg(brokerText(connection->m_options.broker),
                        connection->m_protocol == 5 ? QStringLiteral("5") : QStringLiteral("3.1.1"),
                        connection->m_tls ? QStringLiteral(", TLS") : QString(),
                        connection->m_options.role.isEmpty()
                            ? QString()
                            : QStringLiteral(" as ") + connection->m_options.role);
        // The session is clean, so every filter is subscribed anew on each connection, before
        // slots of connected() run.
        for (const QString &filter : std::as_const(connection->m_filters))
            connection->sendSubscribe(filter);
        emit connection->connected();
        return;
    }
    // The refusal comes in either version's code: the first is MQTT 5's, the second the return
    // code of a 3.1.1 broker.
    if (connection->m_protocol == 5
        && (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
        // A broker of MQTT 3.1.1: asked again in its own version, at once,
        // by a client made anew once libmosquitto has returned.
        connection->m_protocol = 4;
        // With this cleared, the broker's closing of the refused connection is not taken for a
        // loss, so no warning and no retry delay follow.
        connection->m_connecting = false;
        // The connection is the timer's context object, so the call is dropped if it is destroyed
        // first. connectNow() then uses this new client as it is, since makeClient() has cleared
        // m_addressed.
        QTimer::singleShot(0, connection, [connection] {
            if (const QString why = connection->makeClient(); !why.isEmpty()) {
                qCWarning(lcNetwork).noquote() << why;
                return;
            }
            connection->connectNow();
        });
        return;
    }
    // Any other refusal, a wrong password included, is tried again like a lost connection.
    connection->lost(QStringLiteral("refused: %1").arg(reasonText(connection->m_protocol, rc)));
}

void MqttConnection::onSubscribe(mosquitto *, void *self, int, int, const int *,
                                 const mosquitto_property *)
{
    // Comes once for each SUBACK, thus once for each filter sent, and does not tell which filter
    // it answers.
    emit static_cast<MqttConnection *>(self)->subscribed();
}

void MqttConnection::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *)
{
    auto *connection = static_cast<MqttConnection *>(self);
    // With both flags false the end was brought about here, or has been dealt with already.
    if (connection->m_connected || connection->m_connecting)
        connection->lost(rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO
                             ? QStringLiteral("the connection was lost")
                             : reasonText(5, rc));
}

void MqttConnection::onMessage(mosquitto *, void *self, const mosquitto_message *message,
                               const mosquitto_property *properties)
{
    auto *connection = static_cast<MqttConnection *>(self);
    MqttMessage arrived;
    arrived.topic = QString::fromUtf8(message->topic);
    // A deep copy, as libmosquitto frees the message after the callback returns.
    arrived.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    arrived.retained = message->retain;
    char *responseTopic = nullptr;
    // The property functions hand out allocated copies, which must be freed here. When a property
    // is absent, the field stays empty.
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic,
                                       false)) {
        arrived.responseTopic = QString::fromUtf8(responseTopic);
        free(responseTopic);
    }
    void *correlation = nullptr;
    uint16_t correlationBytes = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation,
                                       &correlationBytes, false)) {
        arrived.correlationData =
            QByteArray(static_cast<const char *>(correlation), correlationBytes);
        free(correlation);
    }
    emit connection->messageReceived(arrived);
}

// Sends at QoS 1. True means that libmosquitto took the message, not that the broker has
// acknowledged it. Without a connection it returns false and keeps nothing for later. Under 3.1.1,
// which has no properties, the correlation data and response topic are left out.
bool MqttConnection::publish(const QString &topic, const QByteArray &payload, bool retain,
                             const QByteArray &correlationData, const QString &responseTopic)
{
    if (!m_connected)
        return false;
    mosquitto_property *properties = nullptr;
    if (m_protocol == 5 && !correlationData.isEmpty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                      correlationData.constData(),
                                      uint16_t(std::min<qsizetype>(correlationData.size(), 65535)));
    if (m_protocol == 5 && !responseTopic.isEmpty())
        mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC,
                                      utf8(responseTopic).constData());
    const int rc =
        mosquitto_publish_v5(m_client, nullptr, utf8(topic).constData(), int(payload.size()),
                             payload.constData(), 1, retain, properties);
    // Publishing does not take the list over, so it is freed here whatever the result.
    mosquitto_property_free_all(&properties);
    // These two mean that the connection is gone: settle() calls lost(), so disconnected() may be
    // emitted before publish() returns. Other errors concern this message alone and leave the
    // connection up.
    if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO)
        settle(rc);
    else if (m_writeWatch)
        m_writeWatch->setEnabled(mosquitto_want_write(m_client));
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttConnection::subscribe(const QString &filter)
{
    if (m_filters.contains(filter))
        return;
    // Remembered whether connected or not: onConnect() sends the whole list, so a filter may be
    // given before start(), and it outlives each loss.
    m_filters << filter;
    if (m_connected) {
        sendSubscribe(filter);
        if (m_writeWatch)
            m_writeWatch->setEnabled(mosquitto_want_write(m_client));
    }
}

void MqttConnection::sendSubscribe(const QString &filter)
{
    // MQTT 5 keeps a message's retain flag as its sender set it, so that
    // one retained by its sender is told apart even as it arrives live;
    // 3.1.1 sets it only on what was stored before the subscription.
    const int options = m_protocol == 5 ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0;
    mosquitto_subscribe_v5(m_client, nullptr, utf8(filter).constData(), 1, options, nullptr);
}
