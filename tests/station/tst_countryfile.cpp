// The AD1C country file: calls looked up in the file Debian ships (a test
// dependency, so its absence fails the test), the overrides of a small
// file, damaged files reported by line, never crashing, and hostile ones
// (a FIFO held open without a writer, a device that never ends) refused
// unread while the station they are named to answers a stop.

#include "station/countryfile.h"
#include "station/station.h"

#include "pty.h"

#include "hangguard.h"

#include <QtTest>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Tests how a country file is parsed, how a call is matched to an entity, and how a file that
// cannot be used is turned away. Text goes through fromText() where only the parser matters, and
// through cached() where the path, the reading or the shared result does; either way the
// CountryFile is valid or carries an error. The last test puts an unusable file behind a live
// Station and checks that stops still reach the line. cached() goes on returning its first result
// for a path, so tests that write files do so in a fresh temporary directory.
class TestCountryFile : public QObject
{
    Q_OBJECT

private slots:
    void debianFileParses();
    void callsInTheDebianFile_data();
    void callsInTheDebianFile();
    void overridesOfAnEntry();
    void damagedFileNamesItsLine_data();
    void damagedFileNamesItsLine();
    void fileIsReadOnce();
    void hostileFileIsNeverWaitedOn_data();
    void hostileFileIsNeverWaitedOn();
};

namespace {

// Two entities as the file writes them, with every kind of override.
const QByteArray kSmallFile =
    "Testland:                 05:  08:  NA:   37.60:    91.87:     5.0:  K:\r\n"
    "    K,N,=K1ABC<40.5/-2.25>{EU}~1.0~(14)[27],\r\n"
    "    N7(3)[6];\r\n"
    "Islandia:                 14:  28:  EU:  -51.00:   -10.00:    -1.0:  *DL:\r\n"
    "    DL;\r\n";

} // namespace

void TestCountryFile::debianFileParses()
{
    const CountryFile &file = CountryFile::cached(kDefaultCountryFile);
    QVERIFY2(file.isValid(), qPrintable(file.errorString()));
    // The DXCC list has some 340 entities; the file adds a few WAEDC ones.
    QVERIFY2(file.entityCount() > 300, qPrintable(QString::number(file.entityCount())));
}

void TestCountryFile::callsInTheDebianFile_data()
{
    // The matched column is the entry that decided, with a leading = for a whole call, and cqZone
    // is the zone after that entry's overrides. The values follow the installed file, so a newer
    // one can change them.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("entity"); // empty: none
    QTest::addColumn<QString>("matched");
    QTest::addColumn<int>("cqZone");

    QTest::newRow("prefix") << "W1AW"
                            << "United States of America"
                            << "W" << 5;
    QTest::newRow("whole call with zone overrides") << "AD1C"
                                                    << "United States of America"
                                                    << "=AD1C" << 4;
    // EA and EA6 both fit this call. Were the shorter one taken, the islands would be placed in
    // Spain.
    QTest::newRow("longest prefix wins") << "EA6ABC"
                                         << "Balearic Islands"
                                         << "EA6" << 14;
    QTest::newRow("shorter prefix") << "EA1ABC"
                                    << "Spain"
                                    << "EA" << 14;
    // The match comes back as KH6, so the case of the typed call plays no part.
    QTest::newRow("lower case") << "kh6abc"
                                << "Hawaii"
                                << "KH6" << 31;
    // The whole text has to be tried before it is split at the slash, or 9M6 would be taken for a
    // prefix and this entry would not be found.
    QTest::newRow("whole call with a slash") << "9M6/LA6VM"
                                             << "Spratly Islands"
                                             << "=9M6/LA6VM" << 26;
    // A suffix such as P, M or QRP says how a station operates, not where. It has to be set aside,
    // or it could be taken for a prefix after the slash, as VE3 is further down.
    QTest::newRow("/P") << "DL1ABC/P"
                        << "Fed. Rep. of Germany"
                        << "DL" << 14;
    QTest::newRow("/M") << "G4ABC/M"
                        << "England"
                        << "G" << 14;
    QTest::newRow("/QRP") << "G4ABC/QRP"
                          << "England"
                          << "G" << 14;
    // With the suffix gone, the rest is tried as a whole call again, not only by prefix: the entry
    // =AD1C and its zone 4 still apply.
    QTest::newRow("whole call after /P") << "AD1C/P"
                                         << "United States of America"
                                         << "=AD1C" << 4;
    // Here the entry itself has the /P, so the full text must be tried before the suffix comes
    // off.
    QTest::newRow("whole call listed with /P") << "KH7AL/P"
                                               << "United States of America"
                                               << "=KH7AL/P" << 4;
    // A prefix on either side of the slash outweighs the home call: W1ABC is placed in Germany
    // here and in Canada in the next row.
    QTest::newRow("PREFIX/CALL") << "DL/W1ABC"
                                 << "Fed. Rep. of Germany"
                                 << "DL" << 14;
    QTest::newRow("CALL/PREFIX") << "W1ABC/VE3"
                                 << "Canada"
                                 << "VE3" << 4;
    QTest::newRow("PREFIX/CALL/P") << "EA6/DL1ABC/P"
                                   << "Balearic Islands"
                                   << "EA6" << 14;
    QTest::newRow("call area digit") << "W1ABC/4"
                                     << "United States of America"
                                     << "W" << 5;
    // The digit takes the place of the one in the call. UA9ABC/3 is placed as UA3ABC would be: it
    // no longer fits UA9 and falls to U, zone 16 instead of 17.
    QTest::newRow("call area across entities") << "UA9ABC/3"
                                               << "European Russia"
                                               << "U" << 16;
    QTest::newRow("call area kept") << "UA9ABC"
                                    << "Asiatic Russia"
                                    << "UA9" << 17;
    // At sea or in the air a station is in no entity, so its K must not place it. Only an entry
    // for the whole call with its suffix does, as for N2NL/MM below.
    QTest::newRow("/MM") << "K1ABC/MM"
                         << ""
                         << "" << 0;
    QTest::newRow("/AM") << "K1ABC/AM"
                         << ""
                         << "" << 0;
    QTest::newRow("whole call listed with /MM") << "N2NL/MM"
                                                << "United States of America"
                                                << "=N2NL/MM" << 7;
    QTest::newRow("no such prefix") << "Q1ABC"
                                    << ""
                                    << "" << 0;
    QTest::newRow("not a call") << "W1-BC"
                                << ""
                                << "" << 0;
    // The doubled slash leaves an empty part in the middle. It is refused and not skipped, though
    // W1ABC/P would be found.
    QTest::newRow("empty part") << "W1ABC//P"
                                << ""
                                << "" << 0;
    // DL and VE3 name two different places for one call, so neither is chosen.
    QTest::newRow("three parts") << "DL/W1ABC/VE3"
                                 << ""
                                 << "" << 0;
    QTest::newRow("empty") << ""
                           << ""
                           << "" << 0;
}

void TestCountryFile::callsInTheDebianFile()
{
    QFETCH(QString, call);
    QFETCH(QString, entity);
    QFETCH(QString, matched);
    QFETCH(int, cqZone);

    // Each row asks for the file again, but cached() reads a path once, so the whole table costs a
    // single parse.
    const CountryFile &file = CountryFile::cached(kDefaultCountryFile);
    QVERIFY2(file.isValid(), qPrintable(file.errorString()));
    QString why;
    const std::optional<CallEntity> found = file.lookup(call, &why);
    if (entity.isEmpty()) {
        // The message names the entity found by mistake. It is read only if there is one, as an
        // empty optional must not be dereferenced.
        QVERIFY2(!found, qPrintable(found ? found->name : QString()));
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY2(found, qPrintable(why));
    QCOMPARE(found->name, entity);
    QCOMPARE(found->matched, matched);
    QCOMPARE(found->cqZone, cqZone);
}

void TestCountryFile::overridesOfAnEntry()
{
    const CountryFile file = CountryFile::fromText(kSmallFile);
    QVERIFY2(file.isValid(), qPrintable(file.errorString()));
    QCOMPARE(file.entityCount(), 2);

    // The entity's own values; the file's longitude is positive west.
    const auto plain = file.lookup(QStringLiteral("K2XYZ"));
    // QVERIFY leaves the test when it fails, so the result is dereferenced only if there is one.
    // The lookups below are guarded in the same way.
    QVERIFY(plain);
    QCOMPARE(plain->latitudeDeg, 37.60);
    QCOMPARE(plain->longitudeDeg, -91.87);
    QCOMPARE(plain->continent, QStringLiteral("NA"));
    QCOMPARE(plain->ituZone, 8);
    QCOMPARE(plain->utcOffsetHours, 5.0);
    QVERIFY(!plain->waedcOnly);

    // Every override of a whole call, the point's longitude turned round too.
    const auto whole = file.lookup(QStringLiteral("K1ABC"));
    QVERIFY(whole);
    // The entry =K1ABC<40.5/-2.25>{EU}~1.0~(14)[27] replaces the point, the continent, the UTC
    // offset, the CQ zone and the ITU zone, in that order. The name is still the entity's.
    QCOMPARE(whole->name, QStringLiteral("Testland"));
    QCOMPARE(whole->latitudeDeg, 40.5);
    QCOMPARE(whole->longitudeDeg, 2.25);
    QCOMPARE(whole->continent, QStringLiteral("EU"));
    QCOMPARE(whole->utcOffsetHours, 1.0);
    QCOMPARE(whole->cqZone, 14);
    QCOMPARE(whole->ituZone, 27);

    // A prefix's zones on the next line; the point stays the entity's.
    const auto zoned = file.lookup(QStringLiteral("N7ABC"));
    QVERIFY(zoned);
    // N7ABC fits both N and N7(3)[6]. The longer prefix wins, and its zones 3 and 6 replace the
    // entity's 5 and 8.
    QCOMPARE(zoned->cqZone, 3);
    QCOMPARE(zoned->ituZone, 6);
    QCOMPARE(zoned->latitudeDeg, 37.60);

    const auto waedc = file.lookup(QStringLiteral("DL1ABC"));
    QVERIFY(waedc);
    // The star in *DL: sets waedcOnly and is no part of the prefix, which reads DL.
    QVERIFY(waedc->waedcOnly);
    QCOMPARE(waedc->primaryPrefix, QStringLiteral("DL"));
    QCOMPARE(waedc->latitudeDeg, -51.0);
    QCOMPARE(waedc->longitudeDeg, 10.0);
}

void TestCountryFile::damagedFileNamesItsLine_data()
{
    // Lines count from 1. A fault in an entity's heading, or a list that never ends, is laid to
    // the line the entity starts on; a fault in an entry is laid to the entry's own line.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");

    const QByteArray header = "Testland: 05: 08: NA: 37.60: 91.87: 5.0: K:\n";
    QTest::newRow("empty") << QByteArray() << 1;
    // The UTC offset is left out, so K stands seventh instead of eighth.
    QTest::newRow("seven fields") << QByteArray("Testland: 05: 08: NA: 37.60: 91.87: K:\n K;\n")
                                  << 1;
    QTest::newRow("zone not a number")
        << QByteArray("\n\nTestland: five: 08: NA: 1: 2: 5: K:\n K;\n") << 3;
    // CQ zones run from 1 to 40, so 41 is the first number beyond them.
    QTest::newRow("zone out of range")
        << QByteArray("Testland: 41: 08: NA: 1: 2: 5: K:\n K;\n") << 1;
    QTest::newRow("no continent") << QByteArray("Testland: 05: 08: XX: 1: 2: 5: K:\n K;\n") << 1;
    QTest::newRow("latitude beyond the pole")
        << QByteArray("Testland: 05: 08: NA: 91: 2: 5: K:\n K;\n") << 1;
    // Qt's conversion to double accepts inf, so a check that the field is a number is not enough.
    QTest::newRow("longitude not finite")
        << QByteArray("Testland: 05: 08: NA: 1: inf: 5: K:\n K;\n") << 1;
    QTest::newRow("no name") << QByteArray(": 05: 08: NA: 1: 2: 5: K:\n K;\n") << 1;
    QTest::newRow("unclosed list") << header + " K,N,\n W\n" << 1;
    QTest::newRow("text after the semicolon") << header + " K; N\n" << 2;
    QTest::newRow("unclosed override") << header + " K,\n N(5;\n" << 3;
    QTest::newRow("unknown override") << header + " K,N%3;\n" << 2;
    // A point needs a latitude and a longitude, and only one number is given.
    QTest::newRow("bad point override") << header + " =K1A<40.5>;\n" << 2;
    QTest::newRow("override without a call") << header + " =(5);\n" << 2;
    QTest::newRow("bad character") << header + " K,\xc3\xa9;\n" << 2;
    // The first entity is sound, but a fault in the second one makes the whole file invalid.
    QTest::newRow("second entity damaged") << header + " K;\nOther: 1: 2: EU: 3:\n" << 3;
}

void TestCountryFile::damagedFileNamesItsLine()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);

    const CountryFile file = CountryFile::fromText(text);
    QVERIFY(!file.isValid());
    QCOMPARE(file.errorLine(), line);
    QVERIFY2(file.errorString().startsWith(QStringLiteral("line %1: ").arg(line)),
             qPrintable(file.errorString()));
    // A damaged file places no call, and says why.
    QString why;
    // K1ABC would fit the prefix K of the sound first entity in the last row. A parser that kept
    // what it had read before the fault would answer here.
    QVERIFY(!file.lookup(QStringLiteral("K1ABC"), &why));
    QCOMPARE(why, file.errorString());
}

void TestCountryFile::fileIsReadOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cty.dat"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(kSmallFile);
    // Closing writes out what QFile has buffered; without it cached() could find the file empty or
    // cut short.
    out.close();

    const CountryFile &first = CountryFile::cached(path);
    QVERIFY2(first.isValid(), qPrintable(first.errorString()));
    // Changed afterwards: the program goes on with what it read.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("damaged\n");
    out.close();
    // The addresses are compared, not the contents: the second call must hand out the very object
    // the first one made.
    QCOMPARE(&CountryFile::cached(path), &first);
    QVERIFY(CountryFile::cached(path).lookup(QStringLiteral("K1ABC")));

    // A missing file is an error that names it.
    const QString missing = dir.filePath(QStringLiteral("none.dat"));
    const CountryFile &absent = CountryFile::cached(missing);
    QVERIFY(!absent.isValid());
    QVERIFY2(absent.errorString().contains(missing), qPrintable(absent.errorString()));

    // A damaged one names the file and the line.
    const QString damagedPath = dir.filePath(QStringLiteral("damaged.dat"));
    QFile damaged(damagedPath);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // Zone 99 is out of range and stands on the third line, after a sound heading and a sound
    // entry.
    damaged.write("Testland: 05: 08: NA: 1: 2: 5: K:\n K,\n N(99);\n");
    damaged.close();
    // The parser knows the line and only cached() is given the path, so the message has to bring
    // the two together.
    const QString error = CountryFile::cached(damagedPath).errorString();
    QVERIFY2(error.contains(damagedPath) && error.contains(QStringLiteral("line 3:")),
             qPrintable(error));
}

void TestCountryFile::hostileFileIsNeverWaitedOn_data()
{
    QTest::addColumn<QString>("path"); // "fifo": a FIFO of the test's, held open
    QTest::addColumn<QString>("reason");

    QTest::newRow("a FIFO held open without a writer") << "fifo"
                                                       << "it is not a regular file";
    QTest::newRow("a device that never ends") << "/dev/zero"
                                              << "it is not a regular file";
    QTest::newRow("a device of noise") << "/dev/urandom"
                                       << "it is not a regular file";
    // This one is a regular file, so nothing but its size can have it refused.
    QTest::newRow("larger than any country file") << "large"
                                                  << "is too large to be one";
}

void TestCountryFile::hostileFileIsNeverWaitedOn()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    int held = -1;
    // The words fifo and large ask for a file made here, since the temporary directory exists only
    // while a row runs. The device rows use their path as it stands.
    if (path == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("cty.dat"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Open at both ends and never written: a reader would wait for ever.
        held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // O_RDWR makes this one descriptor reader and writer at once. The open does not wait for a
        // partner, and while it is held no other reader meets an end of file.
        QVERIFY(held >= 0);
    } else if (path == QLatin1String("large")) {
        path = dir.filePath(QStringLiteral("cty.dat"));
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(qint64(64) * 1024 * 1024)); // sparse, nothing written
    }
    // A failed check returns from the function at once, so the descriptor is closed by a guard.
    // The guard is declared before the station and so runs after the station is gone: the FIFO
    // stays held for the station's whole life.
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });

    // A station on a line, the file named in its settings.
    Pty line;
    StationSettings settings = builtinLineOn(QString::fromStdString(line.slavePath()));
    // A bearing needs a place to start from. With the locator set, the country file is what is
    // left to refuse the call.
    settings.locator = QStringLiteral("EM13NA");
    settings.countryFile = path;
    Station station(settings);
    QVERIFY2(station.openLink(QString()).isEmpty(), "the line does not open");

    // A call is refused, once the worker has looked at the file, with the
    // reason; meanwhile, and after it, the station answers a stop at once.
    // The line's S, after the CR that ends any command cut short.
    const auto stopped = [&line] {
        // Two bytes are either the whole S and CR, or the leading CR and the S. Only in the second
        // case is a third byte due, and asking for three at once could wait for one that is not
        // coming.
        QByteArray sent = QByteArray::fromStdString(line.read(2, 5s));
        if (sent == "\rS")
            sent += QByteArray::fromStdString(line.read(1, 5s));
        return sent == "S\r" || sent == "\rS\r";
    };
    // The code alone would not show that anything went out, so the bytes are read from the line as
    // well.
    QCOMPARE(station.stopRotor(0).code, TurnCode::Sent);
    QVERIFY(stopped());
    // Until the worker is done, callBearing() returns at once and says that the file is still
    // being read. It is asked again until that text is gone, for kHangGuardMs at most.
    QTRY_VERIFY_WITH_TIMEOUT(!station.callBearing(QStringLiteral("G4ABC"))
                                  .why.contains(QStringLiteral("still being read")),
                             kHangGuardMs);
    const StationAccess::CallBearing bearing = station.callBearing(QStringLiteral("G4ABC"));
    // G4ABC is a sound call, so the refusal has to be laid to the file and not to the call.
    QCOMPARE(bearing.problem, StationAccess::CallBearing::Problem::NoCountryFile);
    QVERIFY2(bearing.why.contains(path) && bearing.why.contains(reason), qPrintable(bearing.why));
    QCOMPARE(station.stopRotor(0).code, TurnCode::Sent);
    QVERIFY(stopped());

    // Asked for directly, the same answer, at once: nothing is read from it.
    const CountryFile &file = CountryFile::cached(path);
    QVERIFY(!file.isValid());
    QVERIFY2(file.errorString().contains(reason), qPrintable(file.errorString()));
}

QTEST_GUILESS_MAIN(TestCountryFile)
#include "tst_countryfile.moc"
