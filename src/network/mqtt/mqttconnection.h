#pragma once

// One connection to the shack's MQTT broker, driven by libmosquitto on the
// thread's event loop: the client's socket is watched by QSocketNotifiers
// (read always, write while libmosquitto has bytes queued) and a timer
// runs its keep-alive, so nothing waits on the broker and no thread of its
// own is started.
//
// The connection is made in the background and made again, with a growing
// pause, whenever it is lost, by a client made anew (nothing of a lost
// session is sent again); what was subscribed is subscribed again each
// time. MQTT 5 is asked for first; a broker that speaks only 3.1.1 is
// spoken to in 3.1.1 (no response topics then: replies go to the topics
// docs/mqtt.md names).
//
// The broker is best named by its IP address: libmosquitto looks a host
// name up with the system's resolver, which waits, on this thread.
//
// Security is the broker's: TLS (its CA, a client certificate where it
// asks for one), and an account whose password is read from a file only
// its owner may read. A broker off this computer is spoken to in TLS unless
// the settings say tls=off, which is warned about.

#include "station/settings.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;
class QSocketNotifier;

// A message as it arrived.
struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
    // MQTT 5: where the sender wants its answer, and what to quote in it;
    // both empty when it gave none (or spoke 3.1.1).
    QString responseTopic;
    QByteArray correlationData;
};
Q_DECLARE_METATYPE(MqttMessage)

class MqttConnection : public QObject
{
    Q_OBJECT

public:
    // Where to and as whom. `will` is published by the broker, retained,
    // when this connection ends without a goodbye.
    struct Options {
        MqttChoice broker;
        QString clientId;
        // What this connection is, for the log: "station shack-1",
        // "position op1".
        QString role;
        QString willTopic;
        QByteArray willPayload;
        // Seconds between keep-alive pings; the broker takes the client
        // for gone after one and a half of them without a word.
        int keepAliveS = 10;
    };

    // The pauses between attempts to reach the broker, ms: the first after
    // a loss, doubled each time up to the last.
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLongestRetryMs = 30000;

    explicit MqttConnection(QObject *parent = nullptr);
    ~MqttConnection() override;

    // Checks `options` (the password file, the TLS files, the TLS rule)
    // and starts connecting. Returns an empty text, or why it cannot
    // connect at all (then nothing is attempted).
    QString start(const Options &options);

    bool isConnected() const { return m_connected; }
    // 5, or 4 for MQTT 3.1.1; 0 before any connection.
    int protocolVersion() const { return m_connected ? m_protocol : 0; }
    // Whether the connection is in TLS.
    bool usesTls() const { return m_tls; }
    // How many times the connection was made, the first included.
    int connections() const { return m_connections; }
    // Why the last attempt failed or the connection went; empty while
    // connected.
    const QString &lastProblem() const { return m_lastWhy; }

    // Publishes at QoS 1. Returns false when not connected (nothing is kept
    // for later) or the broker cannot take it.
    // In MQTT 5 it carries `correlationData` and `responseTopic` where given.
    bool publish(const QString &topic, const QByteArray &payload, bool retain,
                 const QByteArray &correlationData = {}, const QString &responseTopic = {});
    // Subscribes to `filter` at QoS 1, now and on every connection after.
    void subscribe(const QString &filter);

    // Whether `host` is this computer (localhost, 127.0.0.0/8, ::1).
    static bool isLoopback(const QString &host);
    // Whether `broker` is spoken to in TLS: tls=on, or tls=auto and the
    // broker is not on this computer.
    static bool speaksTls(const MqttChoice &broker);

signals:
    void connected();
    // The connection went; `why` in words. Reconnecting has begun.
    void disconnected(const QString &why);
    // The broker took a subscription.
    void subscribed();
    // A message on a subscribed topic. `retained`: the sender had the
    // broker keep it (in MQTT 3.1.1 only for one kept from before).
    void messageReceived(const MqttMessage &message);

private:
    static void onConnect(mosquitto *, void *self, int rc, int flags, const mosquitto_property *);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted,
                            const mosquitto_property *);
    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message,
                          const mosquitto_property *properties);

    // A new client for the protocol in m_protocol, set up as m_options say.
    QString makeClient();
    void connectNow();
    // Watches the client's current socket, or none.
    void watchSocket();
    void readReady();
    void writeReady();
    void housekeeping();
    // After each call into libmosquitto: its result handled, the write
    // watch set as it has bytes to send.
    void settle(int rc);
    void lost(const QString &why);
    void sendSubscribe(const QString &filter);

    Options m_options;
    QByteArray m_password;
    mosquitto *m_client = nullptr;
    int m_protocol = 5;
    bool m_tls = false;
    bool m_connected = false;
    bool m_connecting = false;
    // This client has made its attempt (mosquitto_connect_async).
    bool m_addressed = false;
    int m_connectRounds = 0;
    // The last reason the connection failed, logged once.
    QString m_lastWhy;
    int m_connections = 0;
    int m_retryMs = kFirstRetryMs;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_readWatch;
    std::unique_ptr<QSocketNotifier> m_writeWatch;
    QTimer m_misc;
    QTimer m_retry;
    QStringList m_filters;
};
