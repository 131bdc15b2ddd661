// The station's settings: the file, the command line laid over it, and the
// window opening the controller they name, on real pseudo-terminals.

#include "station/rotor.h"
#include "station/commandlinechoice.h"
#include "station/mapsettings.h"
#include "station/settingschecks.h"
#include "station/settingsreader.h"
#include "station/settingswriter.h"
#include "window/vurnfrm.h"

#include "pty.h"

#include "hangguard.h"

#include <QtTest>

#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kLineTimeout = kHangGuard;
// A move goes out as M, the heading in three digits and a carriage return, so heading 0 is
// "M000\r": 1 + 3 + 1 = 5 bytes. A read of this length takes in one whole command.
constexpr std::size_t kCommandBytes = 5; // "M", three digits, CR

// Which line a setting names; the test's ptys stand for devices.
enum class Line { None, FileLine, CommandLine };

} // namespace

// Lets Line be stored in a test data column and fetched with QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Line)

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after every test function, and again for every data
    // row of one. Each row therefore starts with an empty configuration folder and two fresh ptys,
    // and nothing a row saves can reach the next. A slot ending in _data fills the table for the
    // slot of the same name without the suffix.
    void init();
    void cleanup();

    void precedence_data();
    void precedence();
    void speedReachesTheLine_data();
    void speedReachesTheLine();
    void badFileGivesDefaults_data();
    void badFileGivesDefaults();
    void unusableValueIsReportedAtLoad();
    void rotorValues_data();
    void rotorValues();
    void savedSettingsReadBack();
    void commandLinePortIsNeverSaved();
    void rotorsReadFromTheFile();
    void webAndStationKeys();
    void interruptedWriteKeepsTheFile();
    void listenAddresses_data();
    void listenAddresses();
    void presetsReadInFileOrder_data();
    void presetsReadInFileOrder();
    void presetsSavedInTheirOrder();
    void writeKeepsWhatItCannotRead();
    void writeChangesKeysWhereTheyAre();
    void writeAddsNoDefaultTheFileNeverNamed();
    void writeKeepsTheLinesOfValuesUnchanged();
    void stationValuesChecked_data();
    void stationValuesChecked();

private:
    // Replaces the whole settings file with text; calling it again within a test starts the file
    // over.
    void writeFile(const QByteArray &text);

    // Stands in for the user's configuration folder. QTemporaryDir deletes the folder and all in
    // it when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_config;
    // The two ptys are told apart by the source that names them: by convention this one goes into
    // the file's port key, and m_commandLine into the --port choice. Bytes arriving on one of them
    // show which source won.
    std::unique_ptr<Pty> m_fileLine;
    std::unique_ptr<Pty> m_commandLine;
};

// XDG_CONFIG_HOME is pointed at the temporary folder before a test asks for settingsFilePath(), so
// loading and saving work there and leave the configuration of whoever runs the tests alone. No
// settings file exists yet: a test that wants one calls writeFile() or saveSettings().
void TestSettings::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_fileLine = std::make_unique<Pty>();
    m_commandLine = std::make_unique<Pty>();
}

// Runs after failed rows too, so the ptys are closed and the folder is removed whatever the
// outcome.
void TestSettings::cleanup()
{
    m_fileLine.reset();
    m_commandLine.reset();
    m_config.reset();
}

// The vurn folder is made first because QFile::open creates a file but not its parent folder.
// WriteOnly truncates, so no line of an earlier text is left. The bytes reach the disk when the
// local QFile is destroyed on return, so a loadSettings() after the call sees the full text. A
// failed QVERIFY here leaves this helper, not the calling test.
void TestSettings::writeFile(const QByteArray &text)
{
    QVERIFY(QDir().mkpath(m_config->filePath(QStringLiteral("vurn"))));
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void TestSettings::precedence_data()
{
    QTest::addColumn<bool>("fileNamesPort");
    QTest::addColumn<bool>("commandLineNamesPort");
    QTest::addColumn<Line>("used");

    // With nothing named, the built-in default is serial port 11. Linux numbers these devices from
    // zero, so precedence() expects /dev/ttyS10.
    QTest::newRow("neither: serial port 11") << false << false << Line::None;
    QTest::newRow("file only") << true << false << Line::FileLine;
    QTest::newRow("--port only") << false << true << Line::CommandLine;
    QTest::newRow("both: --port wins") << true << true << Line::CommandLine;
}

// Checks the order default, file, command line by where a command really arrives. The settings are
// loaded, the command line is laid over them, the window is opened on the result and a button is
// clicked; the bytes must come out of the pty that the winning source named.
void TestSettings::precedence()
{
    QFETCH(bool, fileNamesPort);
    QFETCH(bool, commandLineNamesPort);
    QFETCH(Line, used);

    const QString filePort = QString::fromStdString(m_fileLine->slavePath());
    const QString commandPort = QString::fromStdString(m_commandLine->slavePath());
    if (fileNamesPort)
        writeFile("[rotator]\nport=" + filePort.toUtf8() + "\n");
    const QByteArray fileBefore = fileNamesPort ? QByteArray("present") : QByteArray();

    CommandLineChoice commandLine;
    if (commandLineNamesPort)
        commandLine.port = commandPort;
    const LoadedSettings loaded = loadSettings();
    QVERIFY(loaded.warnings.isEmpty());
    QVERIFY(loaded.problems.isEmpty());
    // applyCommandLine() returns merged settings and the loaded ones stay as they were, which
    // keeps what the file said apart from what this run uses.
    const StationSettings station = applyCommandLine(loaded.settings, commandLine);

    // Without a named port there is no pty to listen on, so this row compares the resolved device
    // and speed and returns before a Station is built. Going on would have the window try a real
    // serial port of the machine.
    if (used == Line::None) {
        QCOMPARE(station.controller.device(), QStringLiteral("/dev/ttyS10"));
        QCOMPARE(station.controller.baudRate(), 38400);
        return;
    }
    // The Station is declared before the window that is given it, so it is destroyed after the
    // window.
    Station core(station);
    VURNFrm form(core);
    QVERIFY(form.Load());
    // No heading is entered before the click, and the move expected for that is to 0 degrees,
    // "M000\r".
    form.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    Pty &usedLine = used == Line::FileLine ? *m_fileLine : *m_commandLine;
    Pty &otherLine = used == Line::FileLine ? *m_commandLine : *m_fileLine;
    QCOMPARE(QByteArray::fromStdString(usedLine.read(kCommandBytes, kLineTimeout)),
             QByteArray("M000\r"));
    // Silence on the other pty is half of the proof: in the row where both are named, a command
    // sent to both lines would pass the check above. The wait is short because a passing run
    // expects nothing to arrive.
    QVERIFY(otherLine.read(1, 100ms).empty());
    // Naming the port on the command line never writes the file.
    QCOMPARE(QFile::exists(settingsFilePath()), fileNamesPort);
    // The file existing is not enough. In the row with both ports, it must still name its own pty
    // and not the one from the command line.
    if (fileNamesPort)
        QCOMPARE(loadSettings().settings.controller.port, filePort);
}

void TestSettings::speedReachesTheLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<qint32>>("commandLine");
    QTest::addColumn<speed_t>("expected");

    QTest::newRow("default") << QByteArray() << std::optional<qint32>() << speed_t(B38400);
    QTest::newRow("settings key") << QByteArray("[rotator]\nspeed=9600\n")
                                  << std::optional<qint32>() << speed_t(B9600);
    QTest::newRow("--speed") << QByteArray() << std::optional<qint32>(9600) << speed_t(B9600);
    QTest::newRow("--speed over the key")
        << QByteArray("[rotator]\nspeed=1200\n") << std::optional<qint32>(4800) << speed_t(B4800);
}

// Follows the speed past the settings to the terminal: the window opens the port, then the
// attributes are read back from the pty. That catches a speed which is merged correctly but not
// applied to the device.
void TestSettings::speedReachesTheLine()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<qint32>, commandLine);
    QFETCH(speed_t, expected);

    // Rows with an empty text leave the file absent altogether, so they also cover a first start
    // without settings.
    if (!file.isEmpty())
        writeFile(file);
    CommandLineChoice choice;
    // Every row opens the pty through the command line, so the speed is the one thing that varies,
    // and the file's text need not contain a path known only at run time.
    choice.port = QString::fromStdString(m_commandLine->slavePath());
    choice.speed = commandLine;
    Station station(applyCommandLine(loadSettings().settings, choice));
    VURNFrm form(station);
    QVERIFY(form.Load());

    // Read after Load(), since it is the opening of the port that sets these attributes.
    const termios line = m_commandLine->slaveTermios();
    QCOMPARE(cfgetospeed(&line), expected);
    // CSIZE masks out the character size, which must be eight bits. With PARENB and CSTOPB both
    // clear there is no parity and one stop bit. The casts give both sides of QCOMPARE the same
    // type.
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
}

void TestSettings::badFileGivesDefaults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("folder"); // a folder (or with "fifo", a FIFO) where the file should be
    QTest::addColumn<bool>("warned");

    // An empty file is a valid one that sets nothing, so it gives the defaults without a warning.
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("unclosed section")
        << QByteArray("[rotator\nport=/dev/ttyUSB0\n") << false << true;
    // The length of 24 counts 13 bytes up to and including the first line break and 11 for
    // port=/dev/x. The last line therefore reaches the reader without a line end.
    QTest::newRow("binary garbage")
        << QByteArray("\x01\x02[rotator]\xff\nport=/dev/x\n", 24) << false << true;
    QTest::newRow("unreadable: a folder") << QByteArray() << true << true;
    // Opening a FIFO for reading normally blocks until some process opens it for writing. This row
    // thus also checks that loading comes back at all, since no writer ever appears.
    QTest::newRow("unreadable: a FIFO") << QByteArray("fifo") << true << true;
}

// Whatever stands at the settings path, loading must return a complete set of defaults. A file
// that cannot be read gives a warning and no problem, because problems refuse the start and
// warnings do not.
void TestSettings::badFileGivesDefaults()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, folder);
    QFETCH(bool, warned);

    // The condition also creates the parent folder that mkfifo needs. The plain folder case below
    // makes a directory at the settings path itself, so the path exists but cannot be read as a
    // file.
    if (folder && text == "fifo" && QDir().mkpath(m_config->filePath(QStringLiteral("vurn"))))
        QCOMPARE(::mkfifo(QFile::encodeName(settingsFilePath()).constData(), 0600), 0);
    else if (folder)
        QVERIFY(QDir().mkpath(settingsFilePath()));
    else
        writeFile(text);
    const LoadedSettings loaded = loadSettings();
    // One warning for the file as a whole, not one for each line that could not be understood.
    QCOMPARE(loaded.warnings.size(), warned ? 1 : 0);
    if (warned)
        QVERIFY2(loaded.warnings.first().contains(settingsFilePath()),
                 qPrintable(loaded.warnings.first()));
    QVERIFY(loaded.problems.isEmpty());
    // Some of the broken files contain a port line. The default device here shows that no value is
    // picked out of a file that was rejected.
    QCOMPARE(loaded.settings.controller.device(), QStringLiteral("/dev/ttyS10"));
    QVERIFY(loaded.settings.controller.isBuiltin());
}

// Takes values the program cannot use from loading to the refused start: they are collected as
// problems, remainingProblems() drops those the command line settles, and the window shows what is
// left and does not open the port.
void TestSettings::unusableValueIsReportedAtLoad()
{
    writeFile("[rotator]\nmodel=spid\nspeed=1234\nport="
              + QByteArray::fromStdString(m_fileLine->slavePath()) + "\n");
    const LoadedSettings loaded = loadSettings();
    // One problem each for model and speed. The port on the third line is usable, so it is not
    // counted.
    QCOMPARE(loaded.problems.size(), 2);

    const QString report = remainingProblems(loaded, CommandLineChoice{});
    for (const QString &part :
         {settingsFilePath(), QStringLiteral("[rotator] model"), QStringLiteral("'spid'"),
          QStringLiteral("[rotator] speed"), QStringLiteral("1234 baud")})
        QVERIFY2(report.contains(part), qPrintable(report));

    // What the command line gives instead makes the file's value moot.
    CommandLineChoice overriding;
    // Only the model is given here, yet the report is empty afterwards: choosing the controller on
    // the command line also settles the file's speed of 1234.
    overriding.model = kBuiltinModel;
    QVERIFY(remainingProblems(loaded, overriding).isEmpty());

    // Left standing, it fails the start as a port would: one report, no window.
    Station station(applyCommandLine(loaded.settings, CommandLineChoice{}));
    VURNFrm form(station);
    // Has to be set before Load(), which is where the window acts on it. The spy is likewise
    // connected first, or the signal sent during Load() would be missed.
    form.setStartProblem(report);
    QSignalSpy ended(&form, &VURNFrm::PortFailed);
    // A zero timer fires as soon as an event loop runs, here the one of the modal box opened
    // inside Load(). Without it, the box would wait for a click that no one makes and the test
    // would hang.
    QTimer::singleShot(0, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    QVERIFY(!form.Load());
    QCOMPARE(ended.count(), 1);
    // The file's port was a working pty, so silence on it shows that the start was refused before
    // a command was sent.
    QVERIFY(m_fileLine->read(1, 100ms).empty());
}

// Each row breaks or stretches one setting of one rotor. Some use [rotator2], so the checks are
// shown to cover later rotors as well as the first, and to name the right section.
void TestSettings::rotorValues_data()
{
    QTest::addColumn<QByteArray>("file");
    // The key reported ("section/key"), or empty where the values are taken.
    QTest::addColumn<QString>("problem");
    // The range the rotor turns in where they are taken.
    QTest::addColumn<double>("minDeg");
    // Compared only in rows whose problem is empty; in the others the two range columns merely
    // fill the row.
    QTest::addColumn<double>("maxDeg");

    // The built-in line's M command carries 0 to 450 degrees only.
    QTest::newRow("built-in, south stop")
        << QByteArray("[rotator]\nmin=-180\nmax=180\n") << "rotator/min" << 0.0 << 0.0;
    // 540 is past the 450 that the command can carry. The minimum of 0 is usable, so the report
    // names max, where the row above names min.
    QTest::newRow("built-in, beyond 450")
        << QByteArray("[rotator2]\nmin=0\nmax=540\n") << "rotator2/max" << 0.0 << 0.0;
    // Without a max key the model's own end of 360 applies, and 400 lies above it. The report
    // names min, the one key the user wrote. When both ends are written the wrong way round, as in
    // the Hamlib row below, it names max.
    QTest::newRow("built-in, min alone above its max")
        << QByteArray("[rotator]\nmin=400\n") << "rotator/min" << 0.0 << 0.0;
    // A range of 450 degrees covers the sector from 0 to 90 twice, which is allowed: a range may
    // be wider than one turn.
    QTest::newRow("built-in, overlap")
        << QByteArray("[rotator]\nmin=0\nmax=450\n") << QString() << 0.0 << 450.0;
    QTest::newRow("Hamlib keeps its own range")
        << QByteArray("[rotator]\nmodel=601\nmin=-180\nmax=180\n") << QString() << -180.0 << 180.0;
    QTest::newRow("Hamlib, min above max")
        << QByteArray("[rotator]\nmodel=601\nmin=180\nmax=-180\n") << "rotator/max" << 0.0 << 0.0;
    // Either end alone: the other is the model's own.
    QTest::newRow("max alone") << QByteArray("[rotator2]\nmax=450\n") << QString() << 0.0 << 450.0;
    QTest::newRow("min alone") << QByteArray("[rotator]\nmin=90\n") << QString() << 90.0 << 360.0;
    QTest::newRow("a band that is none")
        << QByteArray("[rotator]\nbands=14,foo\n") << "rotator/bands" << 0.0 << 360.0;
    QTest::newRow("no beam") << QByteArray("[rotator2]\nbeamwidth=0\n") << "rotator2/beamwidth"
                             << 0.0 << 360.0;
    QTest::newRow("beam wider than a turn")
        << QByteArray("[rotator]\nbeamwidth=400\n") << "rotator/beamwidth" << 0.0 << 360.0;
    // rotorValues() tells the loader that 601 is the one Hamlib model there is, so 99999 is
    // refused whatever the installed library knows.
    QTest::newRow("unknown Hamlib model")
        << QByteArray("[rotator]\nmodel=99999\n") << "rotator/model" << 0.0 << 360.0;
    // The elevation axis: 0 to 90, or over the top to 180.
    QTest::newRow("over the top") << QByteArray("[rotator]\nelevation=true\nelmax=180\n")
                                  << QString() << 0.0 << 360.0;
    QTest::newRow("elevation past 180")
        << QByteArray("[rotator]\nelevation=true\nelmax=200\n") << "rotator/elmax" << 0.0 << 360.0;
    // The elevation axis is not switched on in this row or the next, yet their limits are checked
    // all the same.
    QTest::newRow("elevation below the horizon")
        << QByteArray("[rotator2]\nelmin=-5\n") << "rotator2/elmin" << 0.0 << 360.0;
    QTest::newRow("elmin above elmax")
        << QByteArray("[rotator]\nelmin=60\nelmax=30\n") << "rotator/elmax" << 0.0 << 360.0;
    QTest::newRow("no speed") << QByteArray("[rotator]\nelspeed=0\n") << "rotator/elspeed" << 0.0
                              << 360.0;
    QTest::newRow("speed no number")
        << QByteArray("[rotator]\nazspeed=fast\n") << "rotator/azspeed" << 0.0 << 360.0;
    QTest::newRow("negative tolerance")
        << QByteArray("[rotator]\ntolerance=-1\n") << "rotator/tolerance" << 0.0 << 360.0;
    QTest::newRow("elevation not a truth")
        << QByteArray("[rotator]\nelevation=maybe\n") << "rotator/elevation" << 0.0 << 360.0;
}

// A row either has its range taken or gives exactly one problem. In the second case, the test also
// checks that the rejected value did not stay in the settings, since the rest of the program
// relies on what loadSettings() returns.
void TestSettings::rotorValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, problem);
    QFETCH(double, minDeg);
    QFETCH(double, maxDeg);

    writeFile(file);
    // The Hamlib models this test's program knows.
    const LoadedSettings loaded = loadSettings([](int model) { return model == 601; });
    if (problem.isEmpty()) {
        QVERIFY2(loaded.problems.isEmpty(), qPrintable(remainingProblems(loaded, {})));
        // The last rotor is the one the row is about: with [rotator] alone it is the first and
        // only one, and with [rotator2] it is the second.
        const ControllerChoice rotor = loaded.settings.rotors().constLast();
        // Rotor fills an end that was left out from its model, so max=450 alone gives 0 to 450 and
        // min=90 alone gives 90 to 360.
        QCOMPARE(Rotor(rotor).azimuthRange(), std::make_pair(minDeg, maxDeg));
        return;
    }
    // Exactly one: a single bad value must not set off further reports, such as a second one for
    // the range it belongs to.
    QCOMPARE(loaded.problems.size(), 1);
    QCOMPARE(loaded.problems.first().first, problem);
    // Named as every value VURN cannot use: the file, the section, the key.
    const QString report = remainingProblems(loaded, {});
    // Splits the reported key at the slash, so "rotator2/max" is looked for in the text as
    // "[rotator2] max".
    const QString section = problem.section(QLatin1Char('/'), 0, 0);
    const QString key = problem.section(QLatin1Char('/'), 1);
    QVERIFY2(report.contains(settingsFilePath())
                 && report.contains(QStringLiteral("[%1] %2").arg(section, key)),
             qPrintable(report));
    // The rotor keeps a value it can use.
    for (const ControllerChoice &rotor : loaded.settings.rotors()) {
        // These are the checks themselves, and an empty text means nothing to object to. They run
        // over all rotors, not just the one with the bad value.
        QVERIFY(rangeProblem(rotor).isEmpty());
        QVERIFY(axesProblem(rotor).isEmpty());
        QVERIFY(rotor.beamwidthDeg > 0.0 && rotor.beamwidthDeg <= 360.0);
        QVERIFY(!rotor.bands.contains(QStringLiteral("foo")));
    }
}

// Starts without a settings file, so saving has to create it. An empty string from saveSettings()
// means success; a failure would show up as text in the QCOMPARE. The model is left at its default
// and must still read back as the built-in one.
void TestSettings::savedSettingsReadBack()
{
    StationSettings station;
    station.controller.port = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    station.controller.speed = 4800;
    station.controller.readHeading = true;
    station.network.listen = QStringLiteral("127.0.0.1:4533");
    station.network.udp = true;
    station.network.udpRotor = QStringLiteral("Tower 1");
    QCOMPARE(saveSettings(station), QString());

    const LoadedSettings loaded = loadSettings();
    QVERIFY(loaded.warnings.isEmpty() && loaded.problems.isEmpty());
    const StationSettings &back = loaded.settings;
    QCOMPARE(back.controller.model, kBuiltinModel);
    QCOMPARE(back.controller.port, station.controller.port);
    QCOMPARE(back.controller.speed, station.controller.speed);
    QCOMPARE(back.controller.readHeading, true);
    QCOMPARE(back.network.listen, station.network.listen);
    QCOMPARE(back.network.udp, true);
    QCOMPARE(back.network.udpRotor, station.network.udpRotor);
}

// saveSettings() is handed the merged settings alone and must still tell a port laid over by
// --port from one the user picked: ttyUSB7, left as it was, stays out of the file, while ttyUSB3,
// set afterwards, goes in.
void TestSettings::commandLinePortIsNeverSaved()
{
    writeFile("[rotator]\nport=/dev/ttyUSB0\n");
    CommandLineChoice commandLine;
    commandLine.port = QStringLiteral("ttyUSB7");
    StationSettings station = applyCommandLine(loadSettings().settings, commandLine);
    QCOMPARE(station.controller.device(), QStringLiteral("ttyUSB7"));

    // Another choice saved (the Controller dialog's OK), the --port line
    // left as it was: the file keeps its own port.
    station.controller.readHeading = true;
    QCOMPARE(saveSettings(station), QString());
    StationSettings back = loadSettings().settings;
    QCOMPARE(back.controller.port, QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(back.controller.readHeading);

    // A port the user chose instead is the user's.
    station.controller.port = QStringLiteral("/dev/ttyUSB3");
    QCOMPARE(saveSettings(station), QString());
    QCOMPARE(loadSettings().settings.controller.port, QStringLiteral("/dev/ttyUSB3"));
}

void TestSettings::rotorsReadFromTheFile()
{
    // As a user writes them by hand: the first rotor in [rotator], the
    // others after it, a gap in the numbering skipped.
    writeFile("[rotator]\nport=/dev/ttyUSB0\nname=Tribander\nbands=14,21,28\n"
              "[rotator2]\nport=/dev/ttyUSB1\nname=40m beam\nbands=7\noffset=-12.5\n"
              "bidirectional=true\nmin=0\nmax=450\nbeamwidth=80\nlisten=4534\n"
              "elevation=true\nelmax=180\nazspeed=4\nelspeed=2\ntolerance=1.5\n"
              "[rotator4]\nport=/dev/ttyUSB2\nmin=90\n"
              "[station]\nlocator=em13na\n");
    // Loaded without a list of Hamlib models, which these rotors do not need as none of them names
    // a model.
    const LoadedSettings loaded = loadSettings();
    const StationSettings &station = loaded.settings;
    QCOMPARE(station.controller.name, QStringLiteral("Tribander"));
    // The extra parentheses keep the commas in the braces from being taken as further arguments of
    // the QCOMPARE macro.
    QCOMPARE(station.controller.bands, (QStringList{"14", "21", "28"}));
    QCOMPARE(station.moreRotors.size(), 2);
    const ControllerChoice &second = station.moreRotors[0];
    QCOMPARE(second.name, QStringLiteral("40m beam"));
    QCOMPARE(second.bands, QStringList{"7"});
    QCOMPARE(second.offsetDeg, -12.5);
    QVERIFY(second.bidirectional);
    QCOMPARE(second.minDeg, std::optional<double>(0.0));
    QCOMPARE(second.maxDeg, std::optional<double>(450.0));
    QCOMPARE(second.beamwidthDeg, 80.0);
    QCOMPARE(second.listen, QStringLiteral("4534"));
    // Names count positions and not section numbers. [rotator4] is the third rotor, index 2,
    // because [rotator3] does not exist, and so it is called Rotor 3.
    QCOMPARE(station.rotorName(2), QStringLiteral("Rotor 3"));
    // The file has em13na: a locator is accepted in small letters and kept in capitals.
    QCOMPARE(station.locator, QStringLiteral("EM13NA"));
    // A minimum alone is taken: the maximum is the model's own.
    QVERIFY(loaded.problems.isEmpty());
    QCOMPARE(station.moreRotors[1].minDeg, std::optional<double>(90.0));
    QVERIFY(!station.moreRotors[1].maxDeg);
    QCOMPARE(Rotor(station.moreRotors[1]).azimuthRange(), std::make_pair(90.0, 360.0));

    // Written back and read again, the same rotors, numbered without a gap.
    QCOMPARE(saveSettings(station), QString());
    const StationSettings back = loadSettings().settings;
    QCOMPARE(back.moreRotors.size(), 2);
    QCOMPARE(back.moreRotors[0].offsetDeg, -12.5);
    QVERIFY(back.moreRotors[0].elevation);
    // The argument is the range to fall back on. The file gives elmax=180 and no elmin, so the
    // lower end is the 0 passed in and the upper end the file's 180.
    QCOMPARE(back.moreRotors[0].elevationRange({0.0, 90.0}), std::make_pair(0.0, 180.0));
    QCOMPARE(back.moreRotors[0].azimuthSpeedDegPerS, 4.0);
    QCOMPARE(back.moreRotors[0].elevationSpeedDegPerS, 2.0);
    QCOMPARE(back.moreRotors[0].toleranceDeg, 1.5);
    QVERIFY(!back.controller.elevation);
    QCOMPARE(back.moreRotors[1].port, QStringLiteral("/dev/ttyUSB2"));
    // Read through QSettings and not loadSettings(), which skips gaps and would hide the section's
    // number. The rotor that came from [rotator4] must now be in [rotator3].
    QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat).value("rotator3/port").toString(),
             QStringLiteral("/dev/ttyUSB2"));
}

// Four steps on one file path: good values are read, they survive a save, bad host names are
// dropped one by one, and --web replaces a listen value the program cannot use.
void TestSettings::webAndStationKeys()
{
    writeFile("[web]\nlisten=0.0.0.0:8443\ncertificate=/etc/vurn/cert.pem\nkey=/etc/vurn/key.pem\n"
              "hosts=station.example.org, 10.0.0.5,shack\n[station]\nlocator=JO65HP\n");
    LoadedSettings loaded = loadSettings();
    QVERIFY(loaded.problems.isEmpty());
    QCOMPARE(loaded.settings.web.listen, QStringLiteral("0.0.0.0:8443"));
    QCOMPARE(loaded.settings.web.certificate, QStringLiteral("/etc/vurn/cert.pem"));
    QCOMPARE(loaded.settings.web.key, QStringLiteral("/etc/vurn/key.pem"));
    QCOMPARE(loaded.settings.web.hosts, QStringList({"station.example.org", "10.0.0.5", "shack"}));
    QCOMPARE(loaded.settings.locator, QStringLiteral("JO65HP"));

    // The window's choice, saved, leaves them as the user wrote them.
    QCOMPARE(saveSettings(applyCommandLine(loaded.settings, CommandLineChoice{})), QString());
    loaded = loadSettings();
    QCOMPARE(loaded.settings.web.listen, QStringLiteral("0.0.0.0:8443"));
    QCOMPARE(loaded.settings.locator, QStringLiteral("JO65HP"));

    // A host that is no name: a port, brackets, a path, a space inside.
    writeFile(
        "[web]\nhosts=ok.example,ok.example:8443,[::1],ok.example/x,two words,-dash.example\n");
    loaded = loadSettings();
    // Six entries, of which the first is good: each of the other five gives its own problem, and
    // none of them costs the user the good one.
    QCOMPARE(loaded.problems.size(), 5);
    QCOMPARE(loaded.settings.web.hosts, QStringList{"ok.example"});

    // --web wins over the file, and over a value it cannot use.
    writeFile("[web]\nlisten=everywhere\n");
    loaded = loadSettings();
    QCOMPARE(loaded.problems.size(), 1);
    CommandLineChoice web;
    web.web = QStringLiteral("8080");
    QVERIFY(remainingProblems(loaded, web).isEmpty());
    // The choice is kept as typed. Turning "8080" into an address and a port is left to
    // parseListenAddress().
    QCOMPARE(applyCommandLine(loaded.settings, web).web.listen, QStringLiteral("8080"));
}

// Forks a process that saves without pause, kills it after a varying delay and reads what it left
// behind. It proves nothing about one given moment; it relies on 40 different delays to hit many
// points of a write.
void TestSettings::interruptedWriteKeepsTheFile()
{
    // A writer killed at any moment must leave either the old file or the
    // new one, never a part of one that loses the other keys.
    StationSettings station;
    station.controller.port = QStringLiteral("/dev/ttyUSB0");
    station.network.udpRotor = QString(4096, QLatin1Char('x')); // a write worth cutting short
    // Saved once before the first fork, so a child killed before it has written anything still
    // leaves a complete file to compare.
    QCOMPARE(saveSettings(station), QString());

    // The kill numbered n comes about 200 + 250 * n microseconds after its fork: 200 for the first
    // and 9950 for the last.
    constexpr int kKills = 40;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t writer = ::fork();
        QVERIFY(writer >= 0);
        // The child stays in the endless loop until it is killed. It must not leave this block, or
        // a second copy of the test program would run the remaining tests.
        if (writer == 0) {
            StationSettings changing = station;
            // Even rounds save 4800 and odd ones 9600, so every save has a change to write and
            // cannot be skipped as already up to date.
            for (int round = 0;; ++round) {
                changing.controller.speed = round % 2 ? 9600 : 4800;
                saveSettings(changing);
            }
        }
        ::usleep(useconds_t(200 + 250 * kill));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);

        // The parent has waited for the child to end by now, so nothing writes while the file is
        // read. The speed is not compared, since which of the two values is there depends on when
        // the kill came.
        const LoadedSettings loaded = loadSettings();
        QVERIFY(loaded.warnings.isEmpty());
        QCOMPARE(loaded.settings.controller.port, station.controller.port);
        QCOMPARE(loaded.settings.network.udpRotor, station.network.udpRotor);
    }
}

void TestSettings::listenAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: rejected
    QTest::addColumn<int>("port");

    // A port without an address listens on the loopback address alone; other machines can connect
    // only if the user names an address.
    QTest::newRow("port alone") << "4533"
                                << "127.0.0.1" << 4533;
    QTest::newRow("address and port") << "192.0.2.7:4600"
                                      << "192.0.2.7" << 4600;
    QTest::newRow("IPv6 in brackets") << "[::1]:4533"
                                      << "::1" << 4533;
    // Without brackets it cannot be told where the address ends and the port begins, as "::1:4533"
    // is also an IPv6 address by itself. It is refused and not guessed at.
    QTest::newRow("IPv6 without brackets") << "::1:4533"
                                           << "" << 0;
    // To the system, port 0 means any free port, which clients could not know in advance. The
    // largest port is 65535, so the next row's 65536 is one too many.
    QTest::newRow("port zero") << "0"
                               << "" << 0;
    QTest::newRow("port too large") << "65536"
                                    << "" << 0;
    QTest::newRow("no port") << "127.0.0.1:"
                             << "" << 0;
    QTest::newRow("words") << "localhost:rotctl"
                           << "" << 0;
}

void TestSettings::listenAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);

    // An empty optional means rejected. The port is cast to int below because QCOMPARE needs both
    // sides to have the same type.
    const auto parsed = parseListenAddress(text);
    QCOMPARE(parsed.has_value(), !address.isEmpty());
    if (parsed) {
        QCOMPARE(parsed->first, address);
        QCOMPARE(int(parsed->second), port);
    }
}

void TestSettings::presetsReadInFileOrder_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<double>>("azimuthsDeg");
    // Each heading left out: its line in the file (the section's first is
    // line 5) and its name.
    QTest::addColumn<QStringList>("skipped");

    // Neither the names nor the degrees are in sorted order, so a reader that sorts by either one
    // fails this row. The comment line between the headings is passed over, and blanks around the
    // equals sign do not count.
    QTest::newRow("file order, not sorted")
        << QByteArray("Japan=330\nEurope=45\n; a comment\nNorth America = 300\nAfrica=120.5\n")
        << QStringList{"Japan", "Europe", "North America", "Africa"}
        << QList<double>{330, 45, 300, 120.5} << QStringList{};
    QTest::newRow("as QSettings escapes a name")
        << QByteArray("North%20America=300\n") << QStringList{"North America"} << QList<double>{300}
        << QStringList{};
    // Both 0 and 360 are accepted and kept as written, though they point the same way.
    QTest::newRow("ends of the compass")
        << QByteArray("North=0\nNorth again=360\n") << QStringList{"North", "North again"}
        << QList<double>{0, 360} << QStringList{};
    // QSettings takes a slash or a backslash in a key as the border of a group. These names have
    // to come through whole, with the backslash kept as it is.
    QTest::newRow("names as hams write them")
        << QByteArray("VK/ZL=240\nW/VE=300\n3D2/R=190\nJA\\BV=315\n")
        << QStringList{"VK/ZL", "W/VE", "3D2/R", "JA\\BV"} << QList<double>{240, 300, 190, 315}
        << QStringList{};
    QTest::newRow("values VURN cannot use")
        << QByteArray("Europe=45\nAsia=east\nPacific=361\nBehind=-1\nNowhere=nan\nEurope=50\n"
                      "a/b=10\n=20\nJapan=330\n")
        << QStringList{"Europe", "a/b", "Japan"} << QList<double>{45, 10, 330}
        << QStringList{"line 6: [presets] Asia:",    "line 7: [presets] Pacific:",
                       "line 8: [presets] Behind:",  "line 9: [presets] Nowhere:",
                       "line 10: [presets] Europe:", "line 12: [presets] :"};
    // A name of exactly the longest length is taken, and one more character is too many. In the
    // warning, a name that is too long is cut to that length and followed by an ellipsis, so the
    // 5000 characters of the third line do not fill the message.
    const QByteArray longest(kMaxPresetNameChars, 'L');
    QTest::newRow("names the web page can send")
        << QByteArray(longest + "=10\n" + longest + "M=20\n" + QByteArray(5000, 'X') + "=30\n")
        << QStringList{QString::fromLatin1(longest)} << QList<double>{10}
        << QStringList{"line 6: [presets] " + QString::fromLatin1(longest) + "…:",
                       "line 7: [presets] " + QString(kMaxPresetNameChars, QLatin1Char('X'))
                           + "…:"};
    QByteArray many;
    QStringList kept;
    QList<double> keptDeg;
    for (int i = 1; i <= kMaxPresets + 2; ++i) {
        many += "Heading " + QByteArray::number(i) + '=' + QByteArray::number(i) + '\n';
        if (i <= kMaxPresets) {
            kept << QStringLiteral("Heading %1").arg(i);
            keptDeg << i;
        }
    }
    QTest::newRow("at most 32") << many << kept << keptDeg
                                << QStringList{QStringLiteral("line %1: [presets] Heading %2:")
                                                   .arg(kMaxPresets + 5)
                                                   .arg(kMaxPresets + 1),
                                               QStringLiteral("line %1: [presets] Heading %2:")
                                                   .arg(kMaxPresets + 6)
                                                   .arg(kMaxPresets + 2)};
}

void TestSettings::presetsReadInFileOrder()
{
    QFETCH(QByteArray, section);
    QFETCH(QStringList, names);
    QFETCH(QList<double>, azimuthsDeg);
    QFETCH(QStringList, skipped);

    writeFile("[rotator]\nport=/dev/ttyUSB0\n\n[presets]\n" + section
              + "\n[station]\nlocator=EM13NA\n");
    const LoadedSettings loaded = loadSettings();
    QStringList readNames;
    QList<double> readDeg;
    for (const HeadingPreset &preset : loaded.settings.presets) {
        readNames << preset.name;
        readDeg << preset.azimuthDeg;
    }
    QCOMPARE(readNames, names);
    QCOMPARE(readDeg, azimuthsDeg);
    // A heading VURN cannot use is reported with its file and line, and is
    // never a reason to refuse the start.
    QVERIFY2(loaded.problems.isEmpty(), qPrintable(remainingProblems(loaded, {})));
    // The counts are compared first because the loop indexes the warnings by the expected list. It
    // also relies on the warnings coming in the order of the file's lines.
    QCOMPARE(loaded.warnings.size(), skipped.size());
    for (int i = 0; i < skipped.size(); ++i)
        QVERIFY2(loaded.warnings[i].contains(settingsFilePath() + QStringLiteral(", ")
                                             + skipped[i]),
                 qPrintable(loaded.warnings[i]));
    // The sections around it are read as before.
    QCOMPARE(loaded.settings.controller.port, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(loaded.settings.locator, QStringLiteral("EM13NA"));
}

void TestSettings::presetsSavedInTheirOrder()
{
    // Zulu and Alpha are in the file only to be replaced: a save writes the list it is given and
    // does not add to the old one.
    writeFile("[presets]\nZulu=10\nAlpha=20\n\n[map]\nunits=km\n");
    StationSettings station = loadSettings().settings;
    station.presets = {{QStringLiteral("Japan"), 330},
                       {QStringLiteral("Europe"), 45},
                       {QStringLiteral("North America"), 300.5},
                       {QStringLiteral("Africa"), 120}};
    station.countryFile = QStringLiteral("/home/op/cty.dat");
    QCOMPARE(saveSettings(station), QString());

    const LoadedSettings loaded = loadSettings();
    QVERIFY(loaded.problems.isEmpty() && loaded.warnings.isEmpty());
    QCOMPARE(loaded.settings.presets, station.presets);
    QCOMPARE(loaded.settings.countryFile, station.countryFile);
    // In the file as the user would write them, and the keys VURN does not
    // keep itself left as they were.
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The name with a blank is written plainly and not as North%20America, and degrees get
    // decimals only where they have some: 330 but 300.5.
    QVERIFY2(text.contains("[presets]\nJapan=330\nEurope=45\nNorth America=300.5\nAfrica=120\n"),
             text.constData());
    QVERIFY2(!text.contains("Zulu") && !text.contains("Alpha"), text.constData());
    QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat).value("map/units").toString(),
             QStringLiteral("km"));
    // The map window's own writes keep them in that order too.
    setMapSetting(QStringLiteral("units"), QStringLiteral("mi"));
    // setMapSetting() writes the same file by another way than saveSettings(), so it could reorder
    // or drop the headings by itself.
    QCOMPARE(loadSettings().settings.presets, station.presets);
    QCOMPARE(mapSetting(QStringLiteral("units")).toString(), QStringLiteral("mi"));

    // None left: no section.
    station.presets.clear();
    QCOMPARE(saveSettings(station), QString());
    QVERIFY(loadSettings().settings.presets.isEmpty());
    QVERIFY(file.seek(0) || file.open(QIODevice::ReadOnly));
    file.close();
    // Opened anew so that it reads the file now at this path. A handle opened before a save can
    // still show the contents from before it.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("[presets]"));
}

// Saves twice over a file with entries the program cannot use. The first save changes one
// unrelated key and must leave all those lines alone; the second gives a value for one of them,
// and only then is that line replaced.
void TestSettings::writeKeepsWhatItCannotRead()
{
    // As a user writes a file by hand: comments, a key of no part of VURN,
    // values it cannot use and headings it cannot use among those it can.
    const QByteArray handWritten = "; the shack's rotors\n"
                                   "[rotator]\n"
                                   "port=/dev/ttyUSB0\n"
                                   "speed=fast\n"
                                   "min=500\n"
                                   "max=100\n"
                                   "colour=red\n"
                                   "\n"
                                   "[presets]\n"
                                   "Europe=45\n"
                                   "; the contest's\n"
                                   "Japan=330\n"
                                   "VK/ZL=240\n"
                                   "Bad=400\n"
                                   "\n"
                                   "[logger]\n"
                                   "path=/home/op/log.adi\n";
    writeFile(handWritten);
    const LoadedSettings loaded = loadSettings();
    // Europe, Japan and VK/ZL. Bad=400 is past 360, so it is left out of the settings but must
    // remain in the file.
    QCOMPARE(loaded.settings.presets.size(), 3);
    QCOMPARE(loaded.problems.size(), 2); // the speed and the range

    // Saved as the Controller dialog's OK saves it, one choice changed.
    StationSettings station = loaded.settings;
    station.controller.readHeading = true;
    QCOMPARE(saveSettings(station), QString());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Neighbouring lines are looked for as one string, which pins their order and shows that
    // nothing was put between them.
    for (const char *kept :
         {"; the shack's rotors\n[rotator]\n", "speed=fast\n", "min=500\nmax=100\n", "colour=red\n",
          "[presets]\nEurope=45\n; the contest's\nJapan=330\nVK/ZL=240\nBad=400\n",
          "[logger]\npath=/home/op/log.adi\n", "heading=true\n"})
        QVERIFY2(text.contains(kept), text.constData());
    const LoadedSettings back = loadSettings();
    QCOMPARE(back.settings.presets, loaded.settings.presets);
    // The same two problems as before: saving must not quietly replace the user's bad values with
    // the defaults that were used in their place.
    QCOMPARE(back.problems.size(), 2);
    QVERIFY(back.settings.controller.readHeading);

    // A value given in place of one VURN could not use replaces it; the
    // headings saved replace those that were read, and the one it could
    // not use stays.
    station.controller.speed = 9600;
    station.presets = {{QStringLiteral("W/VE"), 300}, {QStringLiteral("3D2/R"), 190}};
    QCOMPARE(saveSettings(station), QString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    text = file.readAll();
    QVERIFY2(text.contains("speed=9600\n") && !text.contains("speed=fast"), text.constData());
    // The new headings stand where the first old one stood. The comment and Bad=400 now follow
    // each other directly, so the lines of Japan and VK/ZL between them are gone.
    QVERIFY2(text.contains("[presets]\nW/VE=300\n3D2/R=190\n; the contest's\nBad=400\n"),
             text.constData());
    QVERIFY2(!text.contains("Europe") && !text.contains("Japan"), text.constData());
    QCOMPARE(loadSettings().settings.presets, station.presets);
}

// Saving edits the file line by line. Changed lines end in a plain line feed while untouched ones
// keep their carriage return, which is why the expected texts below mix the two endings.
void TestSettings::writeChangesKeysWhereTheyAre()
{
    // A section given twice, a key in each; Windows line ends; a key of a
    // program's own before any section.
    writeFile("owner=op\r\n[rotator]\r\nport=/dev/ttyUSB0\r\n\r\n[network]\r\nudp=true\r\n"
              "[rotator]\r\nspeed=4800\r\n");
    StationSettings station = loadSettings().settings;
    // The speed is in the second [rotator] section and the port in the first; both are read as one
    // section.
    QCOMPARE(station.controller.speed, std::optional<qint32>(4800));
    station.controller.speed = 9600;
    station.controller.readHeading = true;
    QCOMPARE(saveSettings(station), QString());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Each key changed on its own line, a new one at the end of its section's
    // first place; the rest as it was.
    QVERIFY2(text.startsWith("owner=op\r\n[rotator]\r\nport=/dev/ttyUSB0\r\n"), text.constData());
    QVERIFY2(text.contains("heading=true\n"), text.constData());
    QVERIFY2(text.indexOf("heading=true") < text.indexOf("[network]"), text.constData());
    QVERIFY2(text.contains("[network]\r\nudp=true\r\n"), text.constData());
    QVERIFY2(text.contains("[rotator]\r\nspeed=9600\n"), text.constData());
    // The changed key must not also be added to the first [rotator] section, where two values
    // would then compete.
    QCOMPARE(text.count("speed="), 1);
    const LoadedSettings back = loadSettings();
    QVERIFY(back.problems.isEmpty() && back.warnings.isEmpty());
    QCOMPARE(back.settings.controller.speed, std::optional<qint32>(9600));
    QVERIFY(back.settings.controller.readHeading);
    QVERIFY(back.settings.network.udp);
}

// Default values are written only once they differ from what was read. Otherwise one save would
// fill the file with keys the user never set.
void TestSettings::writeAddsNoDefaultTheFileNeverNamed()
{
    writeFile("[rotator]\nport=/dev/ttyUSB0\n[station]\nlocator=EM13NA\n");
    StationSettings station = loadSettings().settings;
    // Saved as read: the file stays as it was, with no section of defaults.
    QCOMPARE(saveSettings(station), QString());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    QVERIFY2(!text.contains("[network]") && !text.contains("[wsjtx]"), text.constData());
    QVERIFY2(text.contains("[station]\nlocator=EM13NA\n"), text.constData());
    file.close();
    // One value changed: that key alone is added.
    station.network.udp = true;
    QCOMPARE(saveSettings(station), QString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    text = file.readAll();
    QVERIFY2(text.contains("[network]\nudp=true\n"), text.constData());
    // The udp key sits beside listen in [network]. Adding the section for one of them must not
    // bring the other along with its default.
    QVERIFY2(!text.contains("listen=") && !text.contains("[wsjtx]"), text.constData());
    QVERIFY(loadSettings().settings.network.udp);
}

// Whether a key has changed must be judged by its value and not its text: 12.50 and 12.5 are the
// same offset and 1 is the same as true, so these lines must stay byte for byte.
void TestSettings::writeKeepsTheLinesOfValuesUnchanged()
{
    // As the operator writes them: lists without quotes, a boolean as 1, a
    // number with a trailing zero.
    writeFile("[rotator]\nport=/dev/ttyUSB0\nheading=1\nname=Tribander\nbands=14,21,28\n"
              "offset=12.50\npark=180,10\n[rotator2]\nport=/dev/ttyUSB1\nbands=7\n");
    const LoadedSettings loaded = loadSettings();
    QVERIFY(loaded.problems.isEmpty() && loaded.warnings.isEmpty());
    StationSettings station = loaded.settings;
    station.controller.speed = 9600;
    QCOMPARE(saveSettings(station), QString());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // startsWith pins the section's first seven lines as a block, so the new speed line can only
    // come after them.
    QVERIFY2(text.startsWith("[rotator]\nport=/dev/ttyUSB0\nheading=1\nname=Tribander\n"
                             "bands=14,21,28\noffset=12.50\npark=180,10\n"),
             text.constData());
    QVERIFY2(text.contains("speed=9600\n"), text.constData());
    QVERIFY2(text.contains("[rotator2]\nport=/dev/ttyUSB1\nbands=7\n"), text.constData());

    // Changed, they are written again and read back as given.
    station.controller.bands = QStringList{QStringLiteral("7"), QStringLiteral("14")};
    // One key, park=180,10, holds both azimuth and elevation. Only the azimuth is changed, so
    // rewriting the line must carry the elevation of 10 along, as checked at the end.
    station.controller.parkAzimuthDeg = 90.0;
    station.moreRotors[0].bands = QStringList{QStringLiteral("3.5"), QStringLiteral("1.8")};
    QCOMPARE(saveSettings(station), QString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    text = file.readAll();
    QVERIFY2(!text.contains("bands=14,21,28") && !text.contains("park=180,10"), text.constData());
    const LoadedSettings back = loadSettings();
    QVERIFY(back.problems.isEmpty() && back.warnings.isEmpty());
    QCOMPARE(back.settings.controller.bands, station.controller.bands);
    QCOMPARE(back.settings.controller.parkAzimuthDeg, std::optional<double>(90.0));
    QCOMPARE(back.settings.controller.parkElevationDeg, std::optional<double>(10.0));
    // value(0) gives an empty rotor if none was read, so the comparison fails with a message where
    // an index would abort the program. The bands must also keep the order given, 3.5 before 1.8.
    QCOMPARE(back.settings.moreRotors.value(0).bands, station.moreRotors[0].bands);
}

void TestSettings::stationValuesChecked_data()
{
    QTest::addColumn<QByteArray>("file");
    // The key reported ("section/key"); empty where the values are taken.
    QTest::addColumn<QString>("key");
    // What the report says; where the key is given, only told (the start
    // goes on) when `refused` is false.
    QTest::addColumn<QString>("words");
    // Not looked at in rows with an empty key, which return before it matters.
    QTest::addColumn<bool>("refused");

    QTest::newRow("two rotors of one name")
        << QByteArray("[rotator]\nname=Tribander\n[rotator2]\nname=Tribander\n") << "rotator2/name"
        << "Tribander is also the name of [rotator]; each rotor needs a name of its own" << true;
    // [rotator2] has no name key and so goes by Rotor 2. The clash is with that default name,
    // which appears nowhere in the file as a name.
    QTest::newRow("a name another rotor has by default")
        << QByteArray("[rotator2]\nport=/dev/ttyUSB1\n[rotator3]\nname=Rotor 2\n")
        << "rotator3/name"
        << "Rotor 2 is also the name of [rotator2]" << true;
    // 14 and 14.0 are the same band, so bands are compared as numbers, while the message repeats
    // the text as written. The first rotor that claims the band gets its packets, so the station
    // can still run and this is only a warning.
    QTest::newRow("a band two rotors claim")
        << QByteArray("[rotator]\nname=Tribander\nbands=14,21\n[rotator2]\nname=Monobander\n"
                      "bands=14.0\n")
        << "rotator2/bands"
        << "band 14.0 is claimed by [rotator] (Tribander) too; its packets go to [rotator] "
           "(Tribander), the first that claims it, never to [rotator2] (Monobander)."
        << false;
    QTest::newRow("an offset of more than a turn")
        << QByteArray("[rotator]\noffset=400\n") << "rotator/offset"
        << "the offset is from -360 to 360 degrees." << true;
    // The limits themselves are allowed: -360 is taken, while 400 in the row above is not.
    QTest::newRow("an offset of a turn")
        << QByteArray("[rotator]\noffset=-360\n") << QString() << QString() << true;
    QTest::newRow("a range the wrong way round")
        << QByteArray("[rotator]\nmin=500\nmax=100\n") << "rotator/max"
        << "min (500 degrees) is above max (100 degrees); min must be below max" << true;
    // Equal ends would leave the rotor no room to turn, so 90 and 90 are refused just as a
    // reversed range is.
    QTest::newRow("a Hamlib range the wrong way round")
        << QByteArray("[rotator]\nmodel=601\nmin=90\nmax=90\n") << "rotator/max"
        << "min and max are both 90 degrees" << true;
    QTest::newRow("a port two rotors listen on")
        << QByteArray("[network]\nlisten=4534\n[rotator2]\nlisten=127.0.0.1:4534\n")
        << "rotator2/listen"
        << "[network] listen listens on port 4534 too; two servers cannot listen on one port"
        << true;
    QTest::newRow("every address and one of them")
        << QByteArray("[rotator2]\nlisten=0.0.0.0:4600\n[rotator3]\nlisten=127.0.0.1:4600\n")
        << "rotator3/listen"
        << "[rotator2] listen listens on port 4600 too" << true;
    QTest::newRow("the web page on a rotor's port")
        << QByteArray("[rotator2]\nlisten=8080\n[web]\nlisten=127.0.0.1:8080\n") << "web/listen"
        << "[rotator2] listen listens on port 8080 too" << true;
    QTest::newRow("ports of their own")
        << QByteArray("[network]\nlisten=4533\n[rotator2]\nlisten=4534\n[rotator3]\n"
                      "listen=127.0.0.2:4534\n")
        << QString() << QString() << true;
    QTest::newRow("a subsquare past X")
        << QByteArray("[station]\nlocator=EM13ZZ\n") << "station/locator"
        << "'EM13ZZ' is no Maidenhead locator of four or six characters (letters A-R, digits, "
           "letters A-X), such as EM13 or EM13NA."
        << true;
    QTest::newRow("a field past R") << QByteArray("[station]\nlocator=ZZ99\n") << "station/locator"
                                    << "'ZZ99' is no Maidenhead locator" << true;
    QTest::newRow("a field alone") << QByteArray("[station]\nlocator=JO\n") << "station/locator"
                                   << "'JO' is no Maidenhead locator" << true;
    // Blanks around the value and small letters are both accepted, and four characters are enough.
    QTest::newRow("a square, in small letters")
        << QByteArray("[station]\nlocator= jo01 \n") << QString() << QString() << true;
}

// Sorts the rows into three outcomes: nothing said at all, a problem that refuses the start, or a
// warning that lets it go on. The wording is checked too, since these messages are what tells the
// user which line to change.
void TestSettings::stationValuesChecked()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, words);
    QFETCH(bool, refused);

    writeFile(file);
    const LoadedSettings loaded = loadSettings([](int model) { return model == 601; });
    const QString report = remainingProblems(loaded, {});
    if (key.isEmpty()) {
        QVERIFY2(report.isEmpty(), qPrintable(report));
        QVERIFY2(loaded.warnings.isEmpty(), qPrintable(loaded.warnings.join(QLatin1Char('\n'))));
        return;
    }
    // The words must follow the key directly: for "rotator2/name" the text looked for starts with
    // "[rotator2] name: ".
    const QString named =
        QStringLiteral("[%1] %2: ")
            .arg(key.section(QLatin1Char('/'), 0, 0), key.section(QLatin1Char('/'), 1));
    const QString said = refused ? report : loaded.warnings.join(QLatin1Char('\n'));
    QVERIFY2(said.contains(settingsFilePath()) && said.contains(named + words), qPrintable(said));
    if (refused) {
        QCOMPARE(loaded.problems.size(), 1);
        QCOMPARE(loaded.problems.first().first, key);
        // A port the command line moves elsewhere (--listen, --web) is no
        // longer shared; two rotors' own servers stay so.
        if (key.endsWith(QLatin1String("/listen"))) {
            CommandLineChoice moved;
            moved.listen = QStringLiteral("4999");
            moved.web = QStringLiteral("4998");
            // True where one side of the clash is [network] or [web], which the command line can
            // move, here to 4999 and 4998. In the row with [rotator2] and [rotator3], neither port
            // can be moved that way, so the problem must remain.
            const bool settled = words.contains(QLatin1String("[network] listen"))
                                 || key == QLatin1String("web/listen");
            QCOMPARE(remainingProblems(loaded, moved).isEmpty(), settled);
        }
    } else {
        // A warning must not also appear in the report, as a report that is not empty stops the
        // start.
        QVERIFY2(report.isEmpty(), qPrintable(report));
    }
}

// With Qt Widgets in use, QTEST_MAIN creates a QApplication, which the windows built in these
// tests need. The moc output is included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
