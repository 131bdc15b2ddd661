// The logger packets as bytes: N1MM Logger+'s and QLog's packets read into
// requests, the datagrams VURN answers with, and the rotor an N1MM packet
// is for. No sockets here; tst_udprotorlistener has them on the wire.

#include "network/rotorchoice.h"
#include "network/rotorpacket.h"

#include "peerpackets.h"

#include <QtTest>

namespace {

using Kind = vurn::RotorPacket::Kind;

// The values go into the XML as raw text, so a row can pass something that is no number or flag,
// such as "yes" for bidirectional. Rotor "Tower 1" and offset 0 are fixed; goazi is the azimuth
// the parser is expected to hand on.
QByteArray n1mmTurn(const char *goazi, const char *bidirectional = "0", const char *band = "14")
{
    // The first literal is wrapped in QByteArray because adding a char pointer to a string literal
    // does not compile; from there on each + joins byte arrays.
    return QByteArray("<N1MMRotor><rotor>Tower 1</rotor><goazi>") + goazi
           + "</goazi><offset>0</offset><bidirectional>" + bidirectional
           + "</bidirectional><freqband>" + band + "</freqband></N1MMRotor>";
}

// Builds the state that ChooseN1mmRotor and N1mmRotorName work on; members not set here keep their
// defaults. Pass ownName as false for a rotor the user gave no name, since both functions treat
// such a rotor differently from one with a name of its own.
StationAccess::RotorState rotor(const QString &name, const QStringList &bands = {},
                                bool ownName = true)
{
    StationAccess::RotorState state;
    state.name = name;
    state.bands = bands;
    state.ownName = ownName;
    return state;
}

} // namespace

// addColumn and QFETCH carry the values through Qt's meta-type system, which has to know these
// types. The macro specialises a Qt template, so it must stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(QList<StationAccess::RotorState>)

Q_DECLARE_METATYPE(std::optional<double>)

class TestRotorPacket : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills the table, then its namesake
    // runs once for each row. Rename one without the other and the test runs without its rows, so
    // its QFETCH fails.
    void n1mmPackets_data();
    void n1mmPackets();
    void pst_data();
    void pst();
    void pstElevation_data();
    void pstElevation();
    void n1mmStatus_data();
    void n1mmStatus();
    void pstAnswers_data();
    void pstAnswers();
    void rotorChoice_data();
    void rotorChoice();
    void statusName_data();
    void statusName();
};

// Rows for ParseN1mmRotorPacket. A kind that carries no azimuth is expected to leave it at 0. The
// band stays text exactly as sent, "14" or "21.0"; taking it as a number is left to the choice of
// rotor.
void TestRotorPacket::n1mmPackets_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<bool>("bothWays");
    QTest::addColumn<QString>("rotor");
    QTest::addColumn<QString>("band");

    const QString tower = QStringLiteral("Tower 1");
    QTest::newRow("turn as N1MM sends it")
        << kN1mmTurnAsSent << Kind::Turn << 123.0 << false << tower << "14";
    QTest::newRow("stop as N1MM sends it")
        << kN1mmStopAsSent << Kind::Stop << 0.0 << false << tower << "21.0";
    // In the short form the rotor's name is the text of the stop element itself, and with no
    // freqband the band comes out empty.
    QTest::newRow("stop, short form") << QByteArray("<N1MMRotor><stop>Tower 1</stop></N1MMRotor>")
                                      << Kind::Stop << 0.0 << false << tower << "";
    QTest::newRow("bidirectional")
        << n1mmTurn("200", "1") << Kind::Turn << 200.0 << true << tower << "14";
    QTest::newRow("band with a fraction")
        << n1mmTurn("10", "0", "1.8") << Kind::Turn << 10.0 << false << tower << "1.8";
    // A missing rotor or band is no error: both come out empty, and it is for ChooseN1mmRotor to
    // decide whether a rotor can still be found.
    QTest::newRow("no rotor, no band")
        << QByteArray("<N1MMRotor><goazi>20.0</goazi><offset>0.0</offset></N1MMRotor>")
        << Kind::Turn << 20.0 << false << ""
        << "";
    // Well-formed but with nothing to do, so Ignored and not Malformed. The rotor's name is still
    // read.
    QTest::newRow("no goazi") << QByteArray("<N1MMRotor><rotor>Tower 1</rotor></N1MMRotor>")
                              << Kind::Ignored << 0.0 << false << tower << "";
    // The flag takes 0 or 1 and nothing else. A wrong flag refuses the whole packet, though its
    // azimuth 200 is a good number.
    QTest::newRow("bidirectional not 0 or 1")
        << n1mmTurn("200", "yes") << Kind::Malformed << 0.0 << false << ""
        << "";
    QTest::newRow("bidirectional 2")
        << n1mmTurn("200", "2") << Kind::Malformed << 0.0 << false << ""
        << "";
    QTest::newRow("text beside the fields")
        << QByteArray("<N1MMRotor>turn<goazi>5</goazi></N1MMRotor>") << Kind::Malformed << 0.0
        << false << ""
        << "";
}

void TestRotorPacket::n1mmPackets()
{
    QFETCH(QByteArray, datagram);
    QFETCH(Kind, kind);
    QFETCH(double, azimuth);
    QFETCH(bool, bothWays);
    QFETCH(QString, rotor);
    QFETCH(QString, band);

    const vurn::RotorPacket packet = vurn::ParseN1mmRotorPacket(datagram);
    QCOMPARE(packet.kind, kind);
    // For a malformed packet the kind alone is checked; what the other members hold is left open,
    // so the remaining columns of those rows have no effect.
    if (kind == Kind::Malformed)
        return;
    // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing at zero: an expected
    // 0.0 is met by zero alone.
    QCOMPARE(packet.azimuthDeg, azimuth);
    QCOMPARE(packet.bothWays, bothWays);
    QCOMPARE(packet.rotor, rotor);
    QCOMPARE(packet.band, band);
}

// Rows for ParsePstRotorPacket. A question is bare text inside the root, a command is an element.
// The locator is expected to be empty for all kinds but TurnToLocator.
void TestRotorPacket::pst_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QString>("locator");

    QTest::newRow("QLog's turn") << kQlogTurn << Kind::Turn << 42.0 << "";
    QTest::newRow("QLog asks the azimuth") << kQlogAskAzimuth << Kind::AskAzimuth << 0.0 << "";
    QTest::newRow("QLog asks the elevation")
        << kQlogAskElevation << Kind::AskElevation << 0.0 << "";
    // White space around the question is dropped, so " AZ?\r\n" is read as "AZ?".
    QTest::newRow("question with white space")
        << QByteArray("<PST> AZ?\r\n</PST>") << Kind::AskAzimuth << 0.0 << "";
    QTest::newRow("another question")
        << QByteArray("<PST>QRA?</PST>") << Kind::Ignored << 0.0 << "";
    // Questions are matched with their case, so "az?" is one more unknown question: ignored, not
    // malformed. Locators further down are taken in either case.
    QTest::newRow("question in lower case")
        << QByteArray("<PST>az?</PST>") << Kind::Ignored << 0.0 << "";
    QTest::newRow("question beside a field")
        << QByteArray("<PST>AZ?<STOP>1</STOP></PST>") << Kind::Malformed << 0.0 << "";
    QTest::newRow("plain turn") << QByteArray("<PST><AZIMUTH>123</AZIMUTH></PST>") << Kind::Turn
                                << 123.0 << "";
    QTest::newRow("stop") << QByteArray("<PST><STOP>1</STOP></PST>") << Kind::Stop << 0.0 << "";
    QTest::newRow("park") << QByteArray("<PST><PARK>1</PARK></PST>") << Kind::Park << 0.0 << "";
    // A flag of 0 means the command is not given, which leaves a well-formed packet that asks for
    // nothing.
    QTest::newRow("park 0") << QByteArray("<PST><PARK>0</PARK></PST>") << Kind::Ignored << 0.0
                            << "";
    QTest::newRow("locator") << QByteArray("<PST><QRA>JO01AA</QRA></PST>") << Kind::TurnToLocator
                             << 0.0 << "JO01AA";
    // The locator is trimmed but otherwise handed on as typed, here "jo01" in lower case. Four
    // characters are enough.
    QTest::newRow("locator as typed")
        << QByteArray("<PST><QRA> jo01 </QRA></PST>") << Kind::TurnToLocator << 0.0 << "jo01";
    // Four, six and eight characters pass. Of the bad ones below, "EM13N" and "JO01AA5" have an
    // odd length, and "EM13NY" has the right length but a Y where Maidenhead's letters end at X.
    QTest::newRow("locator of eight characters")
        << QByteArray("<PST><QRA>jo01aa55</QRA></PST>") << Kind::TurnToLocator << 0.0 << "jo01aa55";
    // Only a real Maidenhead locator is acted on, whatever Calculate takes.
    for (const char *bad : {"ZZ99ZZ", "EM13N", "EM13NY", "JO01AA5", "JO 01", "", "JO01AA;"})
        QTest::addRow("QRA %s", bad)
            << QByteArray("<PST><QRA>") + bad + "</QRA></PST>" << Kind::Malformed << 0.0 << "";
    // The stop wins, and the azimuth 123 beside it is not handed on: 0 is expected, so no caller
    // can take it for a heading.
    QTest::newRow("stop before a turn")
        << QByteArray("<PST><AZIMUTH>123</AZIMUTH><STOP>1</STOP></PST>") << Kind::Stop << 0.0 << "";
    QTest::newRow("park before a turn")
        << QByteArray("<PST><AZIMUTH>123</AZIMUTH><PARK>1</PARK></PST>") << Kind::Park << 0.0 << "";
    // An explicit azimuth wins over a locator, and the locator must then come out empty, so that
    // the packet has a single aim.
    QTest::newRow("turn before a locator")
        << QByteArray("<PST><QRA>JO01AA</QRA><AZIMUTH>7</AZIMUTH></PST>") << Kind::Turn << 7.0
        << "";
    // A kind of its own, because azimuthDeg is 0 here for want of a value: read as a turn, this
    // packet would send the rotor to north.
    QTest::newRow("only elevation")
        << QByteArray("<PST><ELEVATION>10</ELEVATION></PST>") << Kind::Elevate << 0.0 << "";
    QTest::newRow("azimuth and elevation")
        << QByteArray("<PST><AZIMUTH>120</AZIMUTH><ELEVATION>44,6</ELEVATION></PST>") << Kind::Turn
        << 120.0 << "";
    // One bad field refuses the packet as a whole; the good azimuth 120 must not come through.
    QTest::newRow("elevation no number")
        << QByteArray("<PST><AZIMUTH>120</AZIMUTH><ELEVATION>up</ELEVATION></PST>")
        << Kind::Malformed << 0.0 << "";
}

// Unlike n1mmPackets, this compares the members for malformed packets too, so the parser has to
// leave azimuth and locator untouched when it refuses one.
void TestRotorPacket::pst()
{
    QFETCH(QByteArray, datagram);
    QFETCH(Kind, kind);
    QFETCH(double, azimuth);
    QFETCH(QString, locator);

    const vurn::RotorPacket packet = vurn::ParsePstRotorPacket(datagram);
    QCOMPARE(packet.kind, kind);
    QCOMPARE(packet.azimuthDeg, azimuth);
    QCOMPARE(packet.locator, locator);
    // These packets name no rotor, so the member shared with the N1MM parser must stay empty
    // whatever the kind.
    QVERIFY(packet.rotor.isEmpty());
}

// The elevation is optional so that "not given" differs from "given as 0": QLog's turn holds 0.0,
// an azimuth alone holds nothing.
void TestRotorPacket::pstElevation_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<std::optional<double>>("elevation");

    QTest::newRow("QLog's turn") << kQlogTurn << std::optional(0.0);
    QTest::newRow("only elevation")
        << QByteArray("<PST><ELEVATION>10</ELEVATION></PST>") << std::optional(10.0);
    // The parser itself rounds to whole degrees and takes a comma as the decimal point: "44,6" is
    // 44.6 and becomes 45.
    QTest::newRow("rounded, decimal comma")
        << QByteArray("<PST><AZIMUTH>120</AZIMUTH><ELEVATION>44,6</ELEVATION></PST>")
        << std::optional(45.0);
    QTest::newRow("azimuth alone")
        << QByteArray("<PST><AZIMUTH>120</AZIMUTH></PST>") << std::optional<double>();
}

void TestRotorPacket::pstElevation()
{
    QFETCH(QByteArray, datagram);
    QFETCH(std::optional<double>, elevation);
    QCOMPARE(vurn::ParsePstRotorPacket(datagram).elevationDeg, elevation);
}

// The status gives the heading in tenths of a degree with no decimal point, so 146.5 is sent as
// 1465, and the value is brought into 0 to 3599 first.
void TestRotorPacket::n1mmStatus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QByteArray>("datagram");

    // The examples of N1MM's documentation, then the edges.
    QTest::newRow("36 degrees") << "Tower 1" << 36.0 << QByteArray("Tower 1 @ 360");
    QTest::newRow("146 degrees") << "Tower 1" << 146.0 << QByteArray("Tower 1 @ 1460");
    QTest::newRow("356 degrees") << "Tower 1" << 356.0 << QByteArray("Tower 1 @ 3560");
    QTest::newRow("north") << "Rotor 1" << 0.0 << QByteArray("Rotor 1 @ 0");
    QTest::newRow("half a degree") << "Rotor 2" << 146.5 << QByteArray("Rotor 2 @ 1465");
    QTest::newRow("360 is north") << "Yagi" << 360.0 << QByteArray("Yagi @ 0");
    // A rotor with overlap can report more than a full circle: 450 less 360 is 90, sent as 900.
    QTest::newRow("overlap heading") << "Yagi" << 450.0 << QByteArray("Yagi @ 900");
    // In tenths this is 3599.6, which rounds to 3600. Wrapping before the rounding alone would let
    // "3600" out, so the result has to be brought back to 0 after it.
    QTest::newRow("just short of north") << "Yagi" << 359.96 << QByteArray("Yagi @ 0");
    // A remainder such as fmod keeps the minus sign, so a full circle must be added: -10 becomes
    // 350, sent as 3500.
    QTest::newRow("below zero") << "Yagi" << -10.0 << QByteArray("Yagi @ 3500");
    // With no usable heading the datagram still goes out as a number, 0, and not as "nan".
    QTest::newRow("not a number") << "Yagi" << qQNaN() << QByteArray("Yagi @ 0");
    QTest::newRow("UTF-8 name") << QStringLiteral("M\u00e4st") << 90.0
                                << QByteArray("M\xc3\xa4st @ 900");
}

void TestRotorPacket::n1mmStatus()
{
    QFETCH(QString, name);
    QFETCH(double, azimuth);
    QFETCH(QByteArray, datagram);
    QCOMPARE(vurn::FormatN1mmRotorStatus(name, azimuth), datagram);
}

// These answers are in whole degrees, unlike the tenths of the N1MM status, but wrap the same way:
// 450 gives 90. A half is rounded up, 122.5 to 123.
void TestRotorPacket::pstAnswers_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("123") << 123.0 << QByteArray("AZ:123");
    QTest::newRow("north") << 0.0 << QByteArray("AZ:0");
    QTest::newRow("rounded") << 122.5 << QByteArray("AZ:123");
    QTest::newRow("360 is north") << 360.0 << QByteArray("AZ:0");
    QTest::newRow("overlap heading") << 450.0 << QByteArray("AZ:90");
    QTest::newRow("not a number") << qQNaN() << QByteArray("AZ:0");
}

void TestRotorPacket::pstAnswers()
{
    QFETCH(double, azimuth);
    QFETCH(QByteArray, answer);
    QCOMPARE(vurn::FormatPstAzimuth(azimuth), answer);
    // The elevation checks use fixed values and do not depend on the row; they simply run again
    // with each one.
    QCOMPARE(vurn::FormatPstElevation(0.0), QByteArray("EL:0"));
    QCOMPARE(vurn::FormatPstElevation(44.6), QByteArray("EL:45"));
    QCOMPARE(vurn::FormatPstElevation(qQNaN()), QByteArray("EL:0"));
}

// The expected value is an index into the list of rotors. The rows fix the order of precedence: a
// rotor's name, then the alias, then the band, and at last a lone rotor that has neither name nor
// bands of its own.
void TestRotorPacket::rotorChoice_data()
{
    QTest::addColumn<QList<StationAccess::RotorState>>("rotors");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("band");
    // -1: none.
    QTest::addColumn<int>("chosen");

    // Band 21 is claimed twice, by index 0 and index 2, and the last rotor has no name of its own;
    // several rows below rest on that.
    const QList<StationAccess::RotorState> three = {
        rotor("Tribander", {"14", "21", "28"}),
        rotor("40m Yagi", {"7"}),
        rotor("Rotor 3", {"21", "50"}, false),
    };
    QTest::newRow("by name") << three << ""
                             << "40m Yagi"
                             << "14" << 1;
    // The name decides even against the band: 7 belongs to index 1, yet the rotor named is turned.
    QTest::newRow("by name, band of another") << three << ""
                                              << "Tribander"
                                              << "7" << 0;
    QTest::newRow("by the stand-in name") << three << ""
                                          << "Rotor 3"
                                          << "" << 2;
    QTest::newRow("name differs in case, by band") << three << ""
                                                   << "tribander"
                                                   << "28" << 0;
    QTest::newRow("unknown name, by band") << three << ""
                                           << "Tower 9"
                                           << "7" << 1;
    // Bands are compared as numbers: "7.0" finds the rotor listed with "7", which a comparison of
    // text would miss.
    QTest::newRow("band as N1MM writes it in a stop") << three << ""
                                                      << ""
                                                      << "7.0" << 1;
    QTest::newRow("band two rotors claim: the first") << three << ""
                                                      << ""
                                                      << "21" << 0;
    QTest::newRow("band only the later one has") << three << ""
                                                 << ""
                                                 << "50" << 2;
    // With several rotors and no match the answer is none; nothing falls back to the first rotor,
    // which would turn an antenna nobody asked for.
    QTest::newRow("unknown name, unknown band") << three << ""
                                                << "Tower 9"
                                                << "3.5" << -1;
    QTest::newRow("unknown name, no band") << three << ""
                                           << "Tower 9"
                                           << "" << -1;
    QTest::newRow("no name, no band") << three << ""
                                      << ""
                                      << "" << -1;
    // The text must be a number as a whole. Reading just the leading digits would give 21 and pick
    // index 0.
    QTest::newRow("band not a number") << three << ""
                                       << ""
                                       << "21m" << -1;
    // The alias stands for index 0 even though that rotor has a name of its own. Without the alias
    // this packet would find no rotor, as with "Tower 9" above.
    QTest::newRow("alias is the first rotor") << three << "Tower 1"
                                              << "Tower 1"
                                              << "" << 0;
    // As an alias "40m Yagi" would mean index 0, but the rotor that really bears the name comes
    // first in the search.
    QTest::newRow("a rotor's own name before the alias") << three << "40m Yagi"
                                                         << "40m Yagi"
                                                         << "" << 1;

    // A lone rotor without name or bands takes whatever comes, until an alias is set.
    const QList<StationAccess::RotorState> plain = {rotor("Rotor 1", {}, false)};
    QTest::newRow("one plain rotor takes any name") << plain << ""
                                                    << "Tower 9"
                                                    << "" << 0;
    QTest::newRow("one plain rotor takes any band") << plain << ""
                                                    << ""
                                                    << "144" << 0;
    QTest::newRow("one plain rotor with an alias: that name") << plain << "Tower 1"
                                                              << "Tower 1"
                                                              << "" << 0;
    // The same packet is accepted above with no alias: setting one narrows the lone rotor to the
    // names it is known by.
    QTest::newRow("one plain rotor with an alias: not another") << plain << "Tower 1"
                                                                << "Tower 9"
                                                                << "" << -1;
    QTest::newRow("one plain rotor with an alias: its stand-in name") << plain << "Tower 1"
                                                                      << "Rotor 1"
                                                                      << "" << 0;
    // A name of its own ends the catch-all, just as an alias does.
    const QList<StationAccess::RotorState> named = {rotor("Tower 1")};
    QTest::newRow("one named rotor: its name") << named << ""
                                               << "Tower 1"
                                               << "" << 0;
    QTest::newRow("one named rotor: not another") << named << ""
                                                  << "Tower 2"
                                                  << "" << -1;
    // Listing bands ends it as well: "X" matches no name, so 14 is taken and 21 refused.
    const QList<StationAccess::RotorState> banded = {rotor("Rotor 1", {"14"}, false)};
    QTest::newRow("one rotor with bands: its band") << banded << ""
                                                    << "X"
                                                    << "14" << 0;
    QTest::newRow("one rotor with bands: not another") << banded << ""
                                                       << "X"
                                                       << "21" << -1;
}

void TestRotorPacket::rotorChoice()
{
    QFETCH(QList<StationAccess::RotorState>, rotors);
    QFETCH(QString, alias);
    QFETCH(QString, name);
    QFETCH(QString, band);
    QFETCH(int, chosen);
    // The function returns an optional, and value_or turns "none" into the table's -1. Name, band
    // and alias are all strings, so swapping them would still compile; mind that their order here
    // is not that of the columns.
    QCOMPARE(vurn::ChooseN1mmRotor(name, band, rotors, alias).value_or(-1), chosen);
}

// Rows for the name a rotor is given in the status sent to N1MM. It should be one ChooseN1mmRotor
// finds again when N1MM sends it back.
void TestRotorPacket::statusName_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ownName");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("name");

    QTest::newRow("own name") << 0 << true << "Tower 1"
                              << "Yagi";
    QTest::newRow("first rotor, alias") << 0 << false << "Tower 1"
                                        << "Tower 1";
    QTest::newRow("first rotor, no alias") << 0 << false << ""
                                           << "Rotor 1";
    // The alias belongs to index 0 alone. The name comes from the state and is not made up from
    // the index, so index 1 still gives "Rotor 1" here.
    QTest::newRow("second rotor, alias") << 1 << false << "Tower 1"
                                         << "Rotor 1";
}

void TestRotorPacket::statusName()
{
    QFETCH(int, index);
    QFETCH(bool, ownName);
    QFETCH(QString, alias);
    QFETCH(QString, name);
    const StationAccess::RotorState state = rotor(ownName ? "Yagi" : "Rotor 1", {}, ownName);
    QCOMPARE(vurn::N1mmRotorName(index, state, alias), name);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRotorPacket)
#include "tst_rotorpacket.moc"
