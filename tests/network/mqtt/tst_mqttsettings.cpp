// The [mqtt] section as the settings file has it, and --mqtt over it: the
// same checks and reports as every other key, and kept when the window
// writes the file.

#include "station/commandlinechoice.h"
#include "station/settingschecks.h"
#include "station/settingsreader.h"
#include "station/settingswriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(MqttChoice::Tls)

class TestMqttSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so none of them sees a settings file written by
    // another.
    void init();
    void goodSection();
    void remoteListeners();
    void stormPark_data();
    void stormPark();
    void badValues_data();
    void badValues();
    void commandLineBroker();
    void noRotorOfItsOwn_data();
    void noRotorOfItsOwn();
    void keptWhenTheFileIsWritten();

private:
    // Replaces the whole settings file with `text`, so a test may call it more than once and load
    // after each call.
    void writeFile(const QByteArray &text);
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestMqttSettings::init()
{
    // The new directory is made before the old one is dropped, and dropping a QTemporaryDir
    // deletes it with the files in it. The environment variable must be set before the settings
    // path is asked for, or the test would touch the user's own configuration.
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void TestMqttSettings::writeFile(const QByteArray &text)
{
    // The temporary directory starts empty, and QFile creates no directories, so the folder for
    // the file has to be made first.
    QVERIFY(QDir(m_config->path()).mkpath(QStringLiteral("vurn")));
    QFile file(settingsFilePath());
    // WriteOnly truncates, so nothing of an earlier text remains. The file is flushed and closed
    // when `file` goes out of scope, before the caller loads it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void TestMqttSettings::goodSection()
{
    // The keys that depend on each other are given together: passwordFile needs user, and certfile
    // and keyfile need one another, as the rows of badValues_data() show. ON in capitals checks
    // that the case of the tls value does not matter.
    writeFile("[mqtt]\nbroker=broker.lan:8883\nstation=shack-1\nposition=op_2\nuser=op2\n"
              "passwordFile=/home/op/pw\ncafile=/etc/ca.pem\ncertfile=/c.pem\nkeyfile=/c.key\n"
              "tls=ON\n");
    const LoadedSettings loaded = loadSettings();
    QVERIFY2(loaded.problems.isEmpty(), qPrintable(remainingProblems(loaded, {})));
    const MqttChoice &mqtt = loaded.settings.mqtt;
    QCOMPARE(mqtt.host, QStringLiteral("broker.lan"));
    QCOMPARE(mqtt.port, quint16(8883));
    QCOMPARE(mqtt.station, QStringLiteral("shack-1"));
    QCOMPARE(mqtt.position, QStringLiteral("op_2"));
    QCOMPARE(mqtt.user, QStringLiteral("op2"));
    QCOMPARE(mqtt.passwordFile, QStringLiteral("/home/op/pw"));
    QCOMPARE(mqtt.certfile, QStringLiteral("/c.pem"));
    QCOMPARE(mqtt.tls, MqttChoice::Tls::On);

    // The brackets keep the colons of an IPv6 address apart from the one before the port and are
    // dropped from the host: [::1]:1883 gives ::1. With no tls key the choice stays Auto.
    writeFile("[mqtt]\nbroker=[::1]:1883\n");
    const MqttChoice plain = loadSettings().settings.mqtt;
    QCOMPARE(plain.host, QStringLiteral("::1"));
    QCOMPARE(plain.tls, MqttChoice::Tls::Auto);
}

void TestMqttSettings::remoteListeners()
{
    // The value holds equals signs and a comma of its own: the first equals sign ends the key, the
    // comma parts the entries, and the one inside an entry parts rotor from address. The spaces
    // around the second entry's equals sign must not end up in either half.
    writeFile("[mqtt]\nbroker=broker.lan:8883\n"
              "listen=tribander@shack-1=4535, 40m-yagi@shack-1 = 127.0.0.1:4536\n");
    const LoadedSettings loaded = loadSettings();
    QVERIFY2(loaded.problems.isEmpty(), qPrintable(remainingProblems(loaded, {})));
    // Compared as an ordered list, and with the address still as text: a bare port stays 4535,
    // with no host filled in.
    const QList<std::pair<QString, QString>> listen{{QStringLiteral("tribander@shack-1"),
                                                     QStringLiteral("4535")},
                                                    {QStringLiteral("40m-yagi@shack-1"),
                                                     QStringLiteral("127.0.0.1:4536")}};
    QCOMPARE(loaded.settings.mqtt.listen, listen);
}

// Each row is a valid section and the values it has to give. A missing windField or unit reads as
// empty and a missing stormQuiet as 600 seconds, while an explicit stormQuiet=0 is accepted and
// stays 0.
void TestMqttSettings::stormPark_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("quietS");
    QTest::newRow("a number, defaults")
        << QByteArray("windTopic=weather/wind\nstormPark=60") << "weather/wind"
        << "" << 60.0 << "" << 600;
    // Here + and # each fill a whole level and # comes last, which is where MQTT allows them; the
    // bad rows further down break just these rules. The limit splits at the space into 15.5 and
    // m/s.
    QTest::newRow("wildcards, a unit, a field and a quiet time")
        << QByteArray("windTopic=+/station/#\nwindField=wind.speed\nstormPark=15.5 m/s\n"
                      "stormQuiet=0")
        << "+/station/#"
        << "wind.speed" << 15.5 << "m/s" << 0;
    // The quotes belong to the file's syntax, not to the topic, which keeps its inner space and
    // its dollar sign.
    QTest::newRow("a topic of spaces and $")
        << QByteArray("windTopic=\"$SYS/w x\"\nstormPark=1 kn") << "$SYS/w x"
        << "" << 1.0 << "kn" << 600;
}

void TestMqttSettings::stormPark()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, topic);
    QFETCH(QString, field);
    QFETCH(double, limit);
    QFETCH(QString, unit);
    QFETCH(int, quietS);
    writeFile("[mqtt]\n" + section + "\n");
    const LoadedSettings loaded = loadSettings();
    QVERIFY2(loaded.problems.isEmpty(), qPrintable(remainingProblems(loaded, {})));
    const StormChoice &storm = loaded.settings.storm;
    QVERIFY(storm.wanted());
    QCOMPARE(storm.topic, topic);
    QCOMPARE(storm.field, field);
    QCOMPARE(*storm.limit, limit);
    QCOMPARE(storm.unit, unit);
    // The file gives seconds and the setting holds a duration, so 600 has to compare equal to
    // 600000 ms.
    QCOMPARE(storm.quiet, std::chrono::milliseconds(std::chrono::seconds(quietS)));
}

// Each row holds a single fault, because badValues() expects exactly one problem, reported under
// the key named here. Anything else a section needs to be valid has to be in the row as well, or a
// second problem would appear.
void TestMqttSettings::badValues_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("key");
    QTest::newRow("broker without port") << QByteArray("broker=broker.lan") << "mqtt/broker";
    QTest::newRow("broker port 0") << QByteArray("broker=broker.lan:0") << "mqtt/broker";
    QTest::newRow("broker no host") << QByteArray("broker=:1883") << "mqtt/broker";
    QTest::newRow("broker bad name") << QByteArray("broker=bro ker:1883") << "mqtt/broker";
    QTest::newRow("station with a slash") << QByteArray("station=shack/1") << "mqtt/station";
    QTest::newRow("station a wildcard") << QByteArray("station=#") << "mqtt/station";
    QTest::newRow("position a wildcard") << QByteArray("position=op+") << "mqtt/position";
    QTest::newRow("password without user") << QByteArray("passwordFile=/pw") << "mqtt/passwordFile";
    // Either half of the pair alone is a fault, reported under the half that is there.
    QTest::newRow("certificate without key") << QByteArray("certfile=/c.pem") << "mqtt/certfile";
    QTest::newRow("key without certificate") << QByteArray("keyfile=/c.key") << "mqtt/keyfile";
    QTest::newRow("tls unknown") << QByteArray("tls=maybe") << "mqtt/tls";
    QTest::newRow("listen without a station")
        << QByteArray("listen=tribander=4535") << "mqtt/listen";
    QTest::newRow("listen without a port")
        << QByteArray("listen=tribander@shack-1") << "mqtt/listen";
    QTest::newRow("listen, a station with a slash")
        << QByteArray("listen=tribander@shack/1=4535") << "mqtt/listen";
    // Added to the topic rows because a windTopic without a stormPark is a fault of its own, which
    // would hide whether the topic was checked.
    const QByteArray park = "\nstormPark=60";
    QTest::newRow("wind topic, # not last") << "windTopic=a/#/b" + park << "mqtt/windTopic";
    QTest::newRow("wind topic, + in a level") << "windTopic=a/b+" + park << "mqtt/windTopic";
    QTest::newRow("wind topic, # in a level") << "windTopic=wind#" + park << "mqtt/windTopic";
    QTest::newRow("wind topic without a storm park")
        << QByteArray("windTopic=weather/wind") << "mqtt/windTopic";
    // The counterpart for the rows about the other storm keys: a good topic, so that only the
    // limit, field or quiet time is wrong.
    const QByteArray topic = "windTopic=weather/wind\n";
    QTest::newRow("storm park without a topic") << QByteArray("stormPark=60") << "mqtt/stormPark";
    QTest::newRow("storm park not a number") << topic + "stormPark=gale"
                                             << "mqtt/stormPark";
    QTest::newRow("storm park zero") << topic + "stormPark=0"
                                     << "mqtt/stormPark";
    QTest::newRow("storm park negative") << topic + "stormPark=-5 km/h"
                                         << "mqtt/stormPark";
    // Qt's own conversion reads inf as a number, so a check for a number above zero would let it
    // through; a limit no wind can reach has to be refused by itself.
    QTest::newRow("storm park infinite") << topic + "stormPark=inf"
                                         << "mqtt/stormPark";
    QTest::newRow("storm park, two units") << topic + "stormPark=60 km h"
                                           << "mqtt/stormPark";
    QTest::newRow("storm park, a unit of digits") << topic + "stormPark=60 42"
                                                  << "mqtt/stormPark";
    QTest::newRow("wind field, an empty name") << topic + "stormPark=60\nwindField=wind..speed"
                                               << "mqtt/windField";
    // Nine names, one inside the other, are more than a field may have.
    QTest::newRow("wind field too deep") << topic + "stormPark=60\nwindField=a.b.c.d.e.f.g.h.i"
                                         << "mqtt/windField";
    QTest::newRow("storm quiet negative") << topic + "stormPark=60\nstormQuiet=-1"
                                          << "mqtt/stormQuiet";
    // One second more than a day, which is 86400 seconds.
    QTest::newRow("storm quiet too long") << topic + "stormPark=60\nstormQuiet=86401"
                                          << "mqtt/stormQuiet";
    // Unlike stormPark, the quiet time takes no unit: it is a bare number of seconds.
    QTest::newRow("storm quiet in minutes") << topic + "stormPark=60\nstormQuiet=10m"
                                            << "mqtt/stormQuiet";
}

void TestMqttSettings::badValues()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, key);
    writeFile("[mqtt]\n" + section + "\n");
    const LoadedSettings loaded = loadSettings();
    // Exactly one: a bad value must neither pass unnoticed nor be reported a second time by a
    // check that depends on it.
    QCOMPARE(loaded.problems.size(), 1);
    QCOMPARE(loaded.problems.first().first, key);
    // The report names the file and the key, as every other one does.
    const QString report = loaded.problems.first().second;
    QVERIFY2(report.contains(settingsFilePath()) && report.contains(key.section('/', 1)),
             qPrintable(report));
    // Nothing of a bad value is used.
    QVERIFY(loaded.settings.mqtt.host.isEmpty());
    QVERIFY(loaded.settings.mqtt.certfile.isEmpty() && loaded.settings.mqtt.keyfile.isEmpty());
    QVERIFY(loaded.settings.mqtt.listen.isEmpty());
    const StormChoice &storm = loaded.settings.storm;
    // A bad field or quiet time falls back by itself, to no field or to the default. For any other
    // key no storm park may be wanted, either because its topic or limit was refused or because
    // the row never asked for one.
    if (key == QLatin1String("mqtt/windField"))
        QVERIFY(storm.field.isEmpty());
    else if (key == QLatin1String("mqtt/stormQuiet"))
        QCOMPARE(storm.quiet, StormChoice::kDefaultQuiet);
    else
        QVERIFY(!storm.wanted());
}

void TestMqttSettings::commandLineBroker()
{
    writeFile("[mqtt]\nbroker=nonsense\nstation=shack-1\n");
    const LoadedSettings loaded = loadSettings();
    CommandLineChoice commandLine;
    // Loading only records the bad broker; whether it stops the program is decided here, once the
    // command line is known. With nothing on the command line the problem stands.
    QVERIFY(!remainingProblems(loaded, commandLine).isEmpty());
    commandLine.mqtt = QStringLiteral("127.0.0.1:18830");
    // --mqtt stands in for the bad broker, and keeps the rest of the section.
    QCOMPARE(remainingProblems(loaded, commandLine), QString());
    // Only host and port come from the command line. The station name is still the file's, so the
    // bad broker beside it did not cost the rest of the section.
    const StationSettings run = applyCommandLine(loaded.settings, commandLine);
    QCOMPARE(run.mqtt.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(run.mqtt.port, quint16(18830));
    QCOMPARE(run.mqtt.station, QStringLiteral("shack-1"));
    // A lone number could only be a port, and without a host it is no broker address.
    QVERIFY(!parseBrokerAddress(QStringLiteral("1883")));
}

// Model none means a position without a rotor, which makes sense only with a broker to reach other
// stations' rotors. The rows try each way of giving the two, file or command line, and then the
// settings that contradict having no rotor.
void TestMqttSettings::noRotorOfItsOwn_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments"); // --rotator's and --mqtt's values, or empty
    QTest::addColumn<QString>("key");           // the key a refusal names; empty: none
    const QByteArray broker = "[mqtt]\nbroker=127.0.0.1:1883\n";
    const QByteArray none = "[rotator]\nmodel=none\n";
    QTest::newRow("file, with a broker") << none + broker << QStringList{"", ""} << QString();
    QTest::newRow("file, --mqtt") << none << QStringList{"", "127.0.0.1:1883"} << QString();
    QTest::newRow("--rotator none, file's broker")
        << broker << QStringList{"none", ""} << QString();
    QTest::newRow("--rotator none --mqtt")
        << QByteArray() << QStringList{"none", "127.0.0.1:1883"} << QString();
    QTest::newRow("file, no broker") << none << QStringList{"", ""} << "rotator/model";
    QTest::newRow("--rotator none, no broker")
        << QByteArray() << QStringList{"none", ""} << "rotator/model";
    // The command line's model wins over the file's none, so this run has a rotor and needs no
    // broker.
    QTest::newRow("--rotator builtin over the file's none")
        << none << QStringList{"builtin", ""} << QString();
    QTest::newRow("more rotors") << none + "[rotator2]\nport=/dev/ttyUSB1\n" + broker
                                 << QStringList{"", ""} << "rotator2/model";
    // Only the first rotor may be none, which stands for having no rotor at all; a later one is
    // refused even with a broker.
    QTest::newRow("a later rotor none")
        << "[rotator2]\nmodel=none\n" + broker << QStringList{"", ""} << "rotator2/model";
    // A rotctld listener under [network] serves the first rotor, and here there is none to serve.
    QTest::newRow("a rotctld server for the first rotor")
        << none + "[network]\nlisten=4533\n" + broker << QStringList{"", ""} << "network/listen";
    QTest::newRow("not a model") << "[rotator]\nmodel=nothing\n" + broker << QStringList{"", ""}
                                 << "rotator/model";
}

void TestMqttSettings::noRotorOfItsOwn()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    writeFile(file);
    const LoadedSettings loaded = loadSettings();
    CommandLineChoice commandLine;
    // An empty string in the row means that the option was not given, so the choice is left unset
    // and the file's value counts.
    if (!arguments[0].isEmpty())
        commandLine.model = arguments[0];
    if (!arguments[1].isEmpty())
        commandLine.mqtt = arguments[1];
    const QString report = remainingProblems(loaded, commandLine);
    const StationSettings run = applyCommandLine(loaded.settings, commandLine);
    if (key.isEmpty()) {
        QVERIFY2(report.isEmpty(), qPrintable(report));
        // Both sides are compared, not just the empty list: a run has no rotors of its own exactly
        // when its model is none. In the builtin row both are false, in the other accepted rows
        // both are true.
        QCOMPARE(run.ownRotors().isEmpty(), run.controller.model == kNoRotorModel);
        return;
    }
    // Named as every other: the section and the key.
    const QString named =
        QStringLiteral("[%1] %2").arg(key.section('/', 0, 0), key.section('/', 1));
    QVERIFY2(report.contains(named), qPrintable(report));
    // Several checks look at the same keys, so the count makes sure that only one of them reports
    // the fault: rotator2/model is looked for as "[rotator2] model", once.
    QCOMPARE(report.count(named), 1);
}

void TestMqttSettings::keptWhenTheFileIsWritten()
{
    const QByteArray section = "[mqtt]\nbroker=broker.lan:8883\nstation=shack-1\n";
    writeFile("[rotator]\nport=/dev/ttyUSB0\n" + section);
    LoadedSettings loaded = loadSettings();
    // A change outside [mqtt], as when another setting is edited: saving it must carry the broker
    // section along.
    loaded.settings.controller.port = QStringLiteral("/dev/ttyUSB1");
    // An empty string means the file was written; otherwise the text tells what went wrong.
    QCOMPARE(saveSettings(loaded.settings), QString());
    // Loaded anew, so the comparison is with what reached the file and not with the settings still
    // in memory.
    const MqttChoice again = loadSettings().settings.mqtt;
    QCOMPARE(again.host, QStringLiteral("broker.lan"));
    QCOMPARE(again.station, QStringLiteral("shack-1"));
}

QTEST_GUILESS_MAIN(TestMqttSettings)
#include "tst_mqttsettings.moc"
