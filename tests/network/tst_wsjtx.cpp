// WSJT-X's and JTDX's Status message, built byte by byte from the layout in
// WSJT-X's Network/NetworkMessage.hpp: read into the DX station, and on
// loopback into a real station whose GS-232 line is a pseudo-terminal.

#include "network/wsjtxlistener.h"
#include "network/wsjtxmessage.h"
#include "linebytes.h"
#include "wsjtxpackets.h"

#include "pty.h"
#include "station/countryfile.h"
#include "station/station.h"

#include "hangguard.h"

#include <QNetworkInterface>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

constexpr int kArrivalMs = kHangGuardMs;
// Well past the time a five-byte command takes on a 38400-baud line.
constexpr int kLineTimeMs = 10;
// The station's own locator; JO01AA lies at 42 degrees from it.
const QString kStationLocator = QStringLiteral("EM13NA");
// The multicast group WSJT-X's documentation suggests.
const QHostAddress kGroup(QStringLiteral("224.0.0.73"));

// Sets just the three texts that the tests vary; the dial frequency, mode and own call keep the
// defaults of WsjtxStatus, which messages() expects back. The arguments stay QByteArray because a
// null one and an empty one are written differently in the datagram.
WsjtxStatus dx(const QByteArray &call, const QByteArray &grid, const QByteArray &deGrid = "EM13")
{
    WsjtxStatus status;
    status.dxCall = call;
    status.dxGrid = grid;
    status.deGrid = deGrid;
    return status;
}

// A heartbeat: id, maximum schema, version, revision.
QByteArray heartbeat()
{
    // The first 3 is the header's schema and the 0 its message type; the second 3 is the maximum
    // schema, the heartbeat's own first field. The message is well formed but is no Status, so it
    // must count as ignored and not as malformed.
    return WsjtxFields()
        .u32(vurn::kWsjtxMagic)
        .u32(3)
        .u32(0)
        .utf8("WSJT-X")
        .u32(3)
        .utf8("2.6.1")
        .utf8("")
        .bytes();
}

} // namespace

// QFETCH and addColumn carry Kind through QVariant, which needs this declaration. It has to stand
// at global scope, outside the unnamed namespace, and before the first use of the type in a
// column.
Q_DECLARE_METATYPE(vurn::WsjtxMessage::Kind)

class TestWsjtx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void layoutIsQDataStreams();
    void messages_data();
    void messages();
    void everyTruncationIsMalformed();

    void stationLearnsTheDx();
    void followTurnsTowardsEachNewGrid_data();
    void followTurnsTowardsEachNewGrid();
    void followAimsACallWithoutGridAtItsEntity_data();
    void followAimsACallWithoutGridAtItsEntity();
    void typedCallTurnsOnceSettled_data();
    void typedCallTurnsOnceSettled();
    void badDatagramsAreCountedNotActedOn_data();
    void badDatagramsAreCountedNotActedOn();
    void multicastGroupIsJoined();
    void portHeldElsewhereIsReported();

private:
    // A station whose listener acts on each DX at once (`settle` zero) or
    // once it has stood for `settle`.
    void start(bool follow, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
               std::chrono::milliseconds settle = std::chrono::milliseconds::zero());
    void send(const QByteArray &bytes,
              const QHostAddress &to = QHostAddress(QHostAddress::LocalHost));
    QByteArray lineBytes(std::size_t count);
    // A station following the DX is sent `datagrams`; the line gets
    // `onTheLine`, and `ignored` turns were not made.
    void follow(const QList<QByteArray> &datagrams, const QByteArray &onTheLine, quint64 ignored);

    // Declared in order of dependence: the station opens the pseudo-terminal's slave path and the
    // listener points to the station. Destruction in reverse order then matches cleanup().
    std::unique_ptr<Pty> m_line;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<WsjtxListener> m_listener;
    // Not reset between tests: it holds no state that a test relies on, as the target address and
    // port are given with each datagram.
    QUdpSocket m_sender;
};

void TestWsjtx::initTestCase()
{
    // A station reads its country file on a worker thread a moment after
    // it starts; the calls WSJT-X gives here come after that moment.
    CountryFile::cached(kDefaultCountryFile);
}

void TestWsjtx::cleanup()
{
    // The listener goes first because it was given a bare pointer to the station, and the station
    // goes before the pseudo-terminal so that its line does not vanish while it is still open.
    m_listener.reset();
    m_station.reset();
    m_line.reset();
}

void TestWsjtx::start(bool follow, const QHostAddress &address, std::chrono::milliseconds settle)
{
    m_line = std::make_unique<Pty>();
    StationSettings settings;
    settings.locator = kStationLocator;
    settings.controller.port = QString::fromStdString(m_line->slavePath());
    m_station = std::make_unique<Station>(settings);
    QCOMPARE(m_station->openLink({}), QString());
    m_listener = std::make_unique<WsjtxListener>(m_station.get());
    m_listener->setSettleTime(settle);
    m_listener->setFollow(follow);
    QCOMPARE(m_listener->listen(address, 0), QString());
    QVERIFY(m_listener->port() != 0);
}

void TestWsjtx::send(const QByteArray &bytes, const QHostAddress &to)
{
    // writeDatagram() returns -1 on failure, so comparing with the size catches a datagram that
    // did not go out. The listener must be listening by now, or its port is 0.
    QCOMPARE(m_sender.writeDatagram(bytes, to, m_listener->port()), qint64(bytes.size()));
}

QByteArray TestWsjtx::lineBytes(std::size_t count)
{
    return LineBytes(*m_line, count, kArrivalMs);
}

void TestWsjtx::follow(const QList<QByteArray> &datagrams, const QByteArray &onTheLine,
                       quint64 ignored)
{
    start(true);
    if (QTest::currentTestFailed())
        return;
    // qWait() also runs the event loop, which the listener needs in order to read its socket; a
    // plain sleep would leave the datagrams queued until the end.
    for (const QByteArray &bytes : datagrams) {
        send(bytes);
        // Each turn past the one before on the line, so that none is one
        // waiting turn taking another's place.
        QTest::qWait(kLineTimeMs);
    }
    // Each data row ends with a datagram that makes a turn. Once its command has come through, the
    // earlier datagrams have been dealt with too, so the ignored count read next takes them in.
    // Reading the count first could miss some of them.
    QCOMPARE(lineBytes(std::size_t(onTheLine.size())), onTheLine);
    QCOMPARE(m_listener->ignoredCount(), ignored);
}

void TestWsjtx::layoutIsQDataStreams()
{
    // The datagram this test builds by hand is the one WSJT-X's builder
    // writes with QDataStream (schema 3: Qt_5_4), a null text included.
    WsjtxStatus status = dx("G4ABC", QByteArray());
    QByteArray written;
    QDataStream out(&written, QIODevice::WriteOnly);
    // The version fixes how QDataStream encodes its types; without it the stream would use the
    // newest encoding of the Qt in use. A QByteArray is written as a 32-bit big-endian length and
    // its bytes. The null DX grid is the length 0xffffffff with nothing after it.
    out.setVersion(QDataStream::Qt_5_4);
    out << vurn::kWsjtxMagic << quint32(3) << vurn::kWsjtxStatusType << status.id;
    out << status.dialHz << status.mode << status.dxCall << QByteArray("-12") << QByteArray("FT8")
        << true << false << false << quint32(1500) << quint32(1200) << status.deCall
        << status.deGrid << status.dxGrid;
    // The stream above stops at the DX grid, so the builder must leave out the fields that come
    // after it.
    status.laterFields = false;
    QCOMPARE(wsjtxDatagram(status), written);
}

void TestWsjtx::messages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<vurn::WsjtxMessage::Kind>("kind");
    QTest::addColumn<QString>("dxCall");
    QTest::addColumn<QString>("dxGrid");
    QTest::addColumn<QString>("deGrid");

    using Kind = vurn::WsjtxMessage::Kind;
    QTest::newRow("WSJT-X 2.x, schema 3")
        << wsjtxDatagram(dx("G4ABC", "JO01")) << Kind::Status << "G4ABC"
        << "JO01"
        << "EM13";
    // Schema 2 and a Status that ends at the DX grid must both be accepted, so the parser may not
    // insist on later fields or on the id "WSJT-X".
    WsjtxStatus schema2 = dx("DL1XX", "JO62QM");
    schema2.schema = 2;
    schema2.id = "JTDX";
    schema2.laterFields = false;
    QTest::newRow("JTDX, schema 2, no later fields")
        << wsjtxDatagram(schema2) << Kind::Status << "DL1XX"
        << "JO62QM"
        << "EM13";
    // Null texts (length 0xffffffff) and the empty texts of the next row (length 0) differ on the
    // wire but must both come out as empty strings. A parser that took the null mark for a length
    // would find the datagram too short.
    QTest::newRow("no DX: null texts")
        << wsjtxDatagram(dx(QByteArray(), QByteArray(), QByteArray())) << Kind::Status << ""
        << ""
        << "";
    QTest::newRow("no DX: empty texts") << wsjtxDatagram(dx("", "", "")) << Kind::Status << ""
                                        << ""
                                        << "";
    // The literal is split after \x84 because a hex escape takes in every hex digit that follows,
    // and B1CD are all hex digits. The bytes c3 84 are U+00C4 in UTF-8.
    QTest::newRow("UTF-8 call") << wsjtxDatagram(dx("\xc3\x84"
                                                    "B1CD",
                                                    "KP20"))
                                << Kind::Status << QStringLiteral("\u00c4B1CD") << "KP20"
                                << "EM13";
    QTest::newRow("more after the fields")
        << wsjtxDatagram(dx("G4ABC", "JO01")) + QByteArray(40, 'x') << Kind::Status << "G4ABC"
        << "JO01"
        << "EM13";
    QTest::newRow("heartbeat") << heartbeat() << Kind::Other << ""
                               << ""
                               << "";
    QTest::newRow("a type VURN does not know")
        << WsjtxFields().u32(vurn::kWsjtxMagic).u32(3).u32(99).utf8("WSJT-X").bytes() << Kind::Other
        << ""
        << ""
        << "";

    WsjtxStatus wrong = dx("G4ABC", "JO01");
    wrong.magic = 0xadbccbdb;
    QTest::newRow("wrong magic") << wsjtxDatagram(wrong) << Kind::Malformed << ""
                                 << ""
                                 << "";
    // Schemas 2 and 3 are accepted in the rows above; these are the values just outside that
    // range, and 0.
    for (const quint32 schema : {0u, 1u, 4u}) {
        WsjtxStatus other = dx("G4ABC", "JO01");
        other.schema = schema;
        QTest::addRow("schema %u", schema) << wsjtxDatagram(other) << Kind::Malformed << ""
                                           << ""
                                           << "";
    }
    // The DX call's count reaching past the datagram: by one byte, by
    // nearly 4 GiB.
    QByteArray bytes = wsjtxDatagram(dx("G4ABC", "JO01"));
    // The sum is 37, the offset of the DX call's length: 12 bytes of header, 4 + 6 for the id
    // "WSJT-X", 8 for the dial frequency and 4 + 3 for the mode "FT8". A longer id or mode in the
    // defaults would shift it.
    const qsizetype callCount = 4 + 4 + 4 + 4 + 6 + 8 + 4 + 3; // header, id, dial, mode
    const auto withCallCount = [&bytes, callCount](quint32 count) {
        QByteArray changed = bytes;
        changed.replace(callCount, 4, WsjtxFields().u32(count).bytes());
        return changed;
    };
    // "G4ABC" has five bytes, so writing 5 at the right offset changes nothing. This proves
    // callCount before the rows below rely on it; at a wrong offset they could be malformed for
    // another reason.
    QVERIFY(withCallCount(5) == bytes);
    // After the length field, size - 37 - 4 bytes are left in the datagram. One more than that is
    // the smallest length that cannot be met.
    QTest::newRow("count past the end by one")
        << withCallCount(quint32(bytes.size() - callCount - 4 + 1)) << Kind::Malformed << ""
        << ""
        << "";
    // 0xffffffff marks a null text, so this is the largest value that is a real length. Adding it
    // to an offset in 32 bits would wrap round and seem to fit.
    QTest::newRow("count 0xfffffffe") << withCallCount(0xfffffffe) << Kind::Malformed << ""
                                      << ""
                                      << "";
    // The largest positive signed 32-bit value: adding even a small offset to it in an int would
    // overflow.
    QTest::newRow("count 0x7fffffff") << withCallCount(0x7fffffff) << Kind::Malformed << ""
                                      << ""
                                      << "";
    QTest::newRow("id count past the end")
        << WsjtxFields().u32(vurn::kWsjtxMagic).u32(3).u32(1).u32(100).bytes() << Kind::Malformed
        << ""
        << ""
        << "";
    QTest::newRow("empty") << QByteArray() << Kind::Malformed << ""
                           << ""
                           << "";
    QTest::newRow("N1MM packet") << QByteArray("<N1MMRotor><goazi>5</goazi></N1MMRotor>")
                                 << Kind::Malformed << ""
                                 << ""
                                 << "";
    // Extra bytes are allowed, as the row with 40 of them shows, but only up to a limit on the
    // whole datagram. Here the Status itself is good and the size alone makes it malformed.
    QTest::newRow("oversize") << wsjtxDatagram(dx("G4ABC", "JO01")) + QByteArray(2100, 'x')
                              << Kind::Malformed << ""
                              << ""
                              << "";
}

void TestWsjtx::messages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(vurn::WsjtxMessage::Kind, kind);
    QFETCH(QString, dxCall);
    QFETCH(QString, dxGrid);
    QFETCH(QString, deGrid);

    const vurn::WsjtxMessage message = vurn::ParseWsjtxMessage(bytes);
    QCOMPARE(message.kind, kind);
    QCOMPARE(message.dxCall, dxCall);
    QCOMPARE(message.dxGrid, dxGrid);
    QCOMPARE(message.deGrid, deGrid);
    // The rows do not vary these three fields, so the expected values are the defaults of
    // WsjtxStatus. For the other kinds the comparisons above already demand that the texts stay
    // empty.
    if (kind == vurn::WsjtxMessage::Kind::Status) {
        QCOMPARE(message.dialFrequencyHz, quint64(14074000));
        QCOMPARE(message.mode, QStringLiteral("FT8"));
        QCOMPARE(message.deCall, QStringLiteral("K5XYZ"));
    }
}

void TestWsjtx::everyTruncationIsMalformed()
{
    // Cut anywhere before the DX grid's last byte, a Status is no Status.
    WsjtxStatus status = dx("G4ABC", "JO01");
    // Makes the DX grid the last field, so that every shorter length cuts into something required.
    // With later fields present, some cuts would still leave a valid Status.
    status.laterFields = false;
    const QByteArray whole = wsjtxDatagram(status);
    // The whole datagram must parse first; otherwise the loop would pass even with a parser that
    // refuses everything.
    QCOMPARE(vurn::ParseWsjtxMessage(whole).kind, vurn::WsjtxMessage::Kind::Status);
    for (qsizetype size = 0; size < whole.size(); ++size)
        QVERIFY2(vurn::ParseWsjtxMessage(whole.left(size)).kind
                     == vurn::WsjtxMessage::Kind::Malformed,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(size).arg(whole.size())));
}

void TestWsjtx::stationLearnsTheDx()
{
    start(false);
    if (QTest::currentTestFailed())
        return;
    QSignalSpy learnt(m_station.get(), &Station::dxChanged);
    send(wsjtxDatagram(dx("G4ABC", "JO01")));
    QVERIFY(learnt.wait(kArrivalMs));
    // takeFirst() also empties the spy, so the counts and indexes further down start again from
    // zero.
    QCOMPARE(learnt.takeFirst(), (QVariantList{"G4ABC", "JO01", "EM13"}));
    QCOMPARE(m_station->dx().call, QStringLiteral("G4ABC"));
    QCOMPARE(m_station->dx().grid, QStringLiteral("JO01"));
    QCOMPARE(m_station->dx().deGrid, QStringLiteral("EM13"));

    // The same again (as WSJT-X sends Status for many other changes), then
    // a new call on the same grid, then the DX cleared.
    send(wsjtxDatagram(dx("G4ABC", "JO01")));
    // Three datagrams but two signals: the repeated G4ABC must stay silent, so G4XYZ comes first
    // in the spy. The cleared DX still carries the DE grid EM13, the default of dx().
    send(wsjtxDatagram(dx("G4XYZ", "JO01")));
    send(wsjtxDatagram(dx(QByteArray(), QByteArray())));
    QTRY_COMPARE_WITH_TIMEOUT(learnt.size(), 2, kArrivalMs);
    QCOMPARE(learnt.at(0), (QVariantList{"G4XYZ", "JO01", "EM13"}));
    QCOMPARE(learnt.at(1), (QVariantList{"", "", "EM13"}));
    // Not following, nothing went to the line: the first turn on it is the
    // one made once following.
    m_listener->setFollow(true);
    // EM14NA lies one degree due north of EM13NA, hence M360. Had an earlier datagram turned the
    // antenna, its command would stand before this one on the line.
    send(wsjtxDatagram(dx("W5AA", "EM14NA", "EM13NA")));
    QCOMPARE(lineBytes(5), QByteArray("M360\r"));
    QCOMPARE(m_listener->malformedCount(), quint64(0));
}

void TestWsjtx::followTurnsTowardsEachNewGrid_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QByteArray>("onTheLine");
    // Turns that could not be made.
    QTest::addColumn<quint64>("ignored");

    QTest::newRow("a grid, from the DE grid")
        << QList<QByteArray>{wsjtxDatagram(dx("G4ABC", "JO01AA", "EM13NA"))} << QByteArray("M042\r")
        << quint64(0);
    QTest::newRow("a grid, from the station's locator without a DE grid")
        << QList<QByteArray>{wsjtxDatagram(dx("G4ABC", "JO01AA", ""))} << QByteArray("M042\r")
        << quint64(0);
    QTest::newRow("due north, as Calculate reads it")
        << QList<QByteArray>{wsjtxDatagram(dx("W5AA", "EM14NA", "EM13NA"))} << QByteArray("M360\r")
        << quint64(0);
    // The third datagram is there to show that the second made no turn: a repeated M042 would come
    // between the two commands. A grid already aimed at is not counted as ignored either.
    QTest::newRow("a new call on the same grid: no second turn")
        << QList<QByteArray>{wsjtxDatagram(dx("G4ABC", "JO01AA", "EM13NA")),
                             wsjtxDatagram(dx("G4XYZ", "JO01AA", "EM13NA")),
                             wsjtxDatagram(dx("W5AA", "EM14NA", "EM13NA"))}
        << QByteArray("M042\rM360\r") << quint64(0);
    // The call is still the one already aimed at, so losing its grid must not send the antenna to
    // the call's entity. The last datagram shows that nothing came between.
    QTest::newRow("the grid cleared: no turn")
        << QList<QByteArray>{wsjtxDatagram(dx("G4ABC", "JO01AA", "EM13NA")),
                             wsjtxDatagram(dx("G4ABC", "", "EM13NA")),
                             wsjtxDatagram(dx("W5AA", "EM14NA", "EM13NA"))}
        << QByteArray("M042\rM360\r") << quint64(0);
    // The bearing of the locator without the white space around it.
    QTest::newRow("a grid with white space around it")
        << QList<QByteArray>{wsjtxDatagram(dx("W5AA", "em14na ", " EM13NA"))}
        << QByteArray("M360\r") << quint64(0);
}

void TestWsjtx::followTurnsTowardsEachNewGrid()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QByteArray, onTheLine);
    QFETCH(quint64, ignored);

    follow(datagrams, onTheLine, ignored);
    if (QTest::currentTestFailed())
        return;
    // The grid of the last turn is the last locator aimed at.
    QCOMPARE(m_station->aimedLocator(),
             onTheLine.endsWith("M042\r") ? QStringLiteral("JO01AA") : QStringLiteral("EM14NA"));
}

void TestWsjtx::followAimsACallWithoutGridAtItsEntity_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QByteArray>("onTheLine");
    QTest::addColumn<quint64>("ignored");
    QTest::addColumn<QString>("entity"); // of the call last aimed at; empty for none

    // Japan's point in the country file (36.40 N, 138.38 E) from EM13NA, as
    // vurn --bearing gives it.
    QTest::newRow("a call without a grid: its entity")
        << QList<QByteArray>{wsjtxDatagram(dx("JA1XYZ", "", "EM13NA"))} << QByteArray("M319\r")
        << quint64(0) << QStringLiteral("Japan");
    QTest::newRow("from the station's locator without a DE grid")
        << QList<QByteArray>{wsjtxDatagram(dx("JA1XYZ", "", ""))} << QByteArray("M319\r")
        << quint64(0) << QStringLiteral("Japan");
    // Its grid, once WSJT-X has one, is nearer the station than the entity.
    QTest::newRow("the grid that comes later wins")
        << QList<QByteArray>{wsjtxDatagram(dx("JA1XYZ", "", "EM13NA")),
                             wsjtxDatagram(dx("JA1XYZ", "EM14NA", "EM13NA"))}
        << QByteArray("M319\rM360\r") << quint64(0) << QString();
    // A call in no entity (at sea) and a hashed call are no turn.
    QTest::newRow("maritime mobile, then a hashed call: no turn")
        << QList<QByteArray>{wsjtxDatagram(dx("JA1XYZ/MM", "", "EM13NA")),
                             wsjtxDatagram(dx("<JA1XYZ>", "", "EM13NA")),
                             wsjtxDatagram(dx("W5AA", "EM14NA", "EM13NA"))}
        << QByteArray("M360\r") << quint64(2) << QString();
}

void TestWsjtx::followAimsACallWithoutGridAtItsEntity()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QByteArray, onTheLine);
    QFETCH(quint64, ignored);
    QFETCH(QString, entity);

    follow(datagrams, onTheLine, ignored);
    if (QTest::currentTestFailed())
        return;
    // After a turn towards a grid there is no aimed call, and value_or() then supplies a default
    // one whose entity is empty, the value those rows expect.
    QCOMPARE(m_station->aimedCall().value_or(StationAccess::AimedCall{}).entity, entity);
}

void TestWsjtx::typedCallTurnsOnceSettled_data()
{
    QTest::addColumn<QList<QByteArray>>("typed");
    QTest::addColumn<QByteArray>("onTheLine");

    // WSJT-X reports the DX Call box at every keystroke.
    const auto keystrokes = [](const QByteArray &call, const QByteArray &grid = {}) {
        QList<QByteArray> datagrams;
        for (qsizetype size = 1; size <= call.size(); ++size)
            datagrams << wsjtxDatagram(dx(call.left(size), {}, "EM13NA"));
        for (qsizetype size = 2; size <= grid.size(); size += 2)
            datagrams << wsjtxDatagram(dx(call, grid.left(size), "EM13NA"));
        return datagrams;
    };
    // From EM13NA, as vurn --bearing gives them: England (G4ABC) at 41°,
    // Hawaii (KH6ABC) at 274°; on the way, the USA (K, KH) at 40°.
    QTest::newRow("G4ABC typed") << keystrokes("G4ABC") << QByteArray("M041\r");
    QTest::newRow("KH6ABC typed") << keystrokes("KH6ABC") << QByteArray("M274\r");
    QTest::newRow("a call, then its grid typed")
        << keystrokes("W5AA", "EM14NA") << QByteArray("M360\r");
}

void TestWsjtx::typedCallTurnsOnceSettled()
{
    QFETCH(QList<QByteArray>, typed);
    QFETCH(QByteArray, onTheLine);

    // A settle time no keystroke outlasts: only its timer, let go below,
    // lets the DX act.
    start(true, QHostAddress(QHostAddress::LocalHost), std::chrono::hours(1));
    if (QTest::currentTestFailed())
        return;
    auto *settle = m_listener->findChild<QTimer *>(QStringLiteral("settle"));
    QVERIFY(settle);
    QSignalSpy learnt(m_station.get(), &Station::dxChanged);
    for (const QByteArray &bytes : typed)
        send(bytes);
    // Each keystroke is known at once; none has turned anything.
    QTRY_COMPARE_WITH_TIMEOUT(learnt.size(), typed.size(), kArrivalMs);
    QVERIFY(settle->isActive());
    QCOMPARE(m_line->read(64, std::chrono::milliseconds(0)), std::string());
    // The DX has stood unchanged: one turn, to the whole of it.
    settle->setInterval(0);
    QCOMPARE(lineBytes(std::size_t(onTheLine.size())), onTheLine);
    QTRY_VERIFY_WITH_TIMEOUT(!settle->isActive(), kArrivalMs);

    // The same DX again, as WSJT-X repeats it, is nothing new; another
    // then turns once more, once it has settled.
    send(typed.last());
    send(wsjtxDatagram(dx("G4XYZ", "JO01AA", "EM13NA")));
    QCOMPARE(lineBytes(5), QByteArray("M042\r"));
    QCOMPARE(learnt.size(), typed.size() + 1);
    QCOMPARE(m_listener->ignoredCount(), quint64(0));
}

void TestWsjtx::badDatagramsAreCountedNotActedOn_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("malformed");

    WsjtxStatus wrong = dx("G4ABC", "JO01AA");
    wrong.magic = 0xdacbbcad; // little-endian
    QTest::newRow("wrong magic") << wsjtxDatagram(wrong) << true;
    WsjtxStatus cut = dx("G4ABC", "JO01AA");
    // Without later fields the datagram ends in the DX grid, so chopping three bytes leaves "JO0"
    // behind a length of 6. With them, the cut would fall after the grid.
    cut.laterFields = false;
    QByteArray past = wsjtxDatagram(cut);
    past.chop(3);
    QTest::newRow("truncated in the DX grid") << past << true;
    WsjtxStatus huge = dx(QByteArray(3000, 'G'), "JO01AA");
    QTest::newRow("oversize") << wsjtxDatagram(huge) << true;
    // Far smaller than the oversize row above, so it is the length of the call that has to be
    // refused here, not that of the datagram.
    QTest::newRow("a call no station has")
        << wsjtxDatagram(dx(QByteArray(200, 'G'), "JO01AA")) << true;
    QTest::newRow("a call with a line break") << wsjtxDatagram(dx("G4ABC\nW1AW", "JO01AA")) << true;
    // Grids that are no Maidenhead locators, Calculate's checks passed or not.
    for (const char *grid : {"12AB", "ZZ99ZZ", "EM13NY", "EM13N", "EM13NA27AA"}) {
        // Each bad grid is tried in both places with a good one in the other, so that the refusal
        // can only come from the bad one. In EM13NY, for example, Y is past X, the last letter of
        // a subsquare, and EM13N lacks its second subsquare letter.
        QTest::addRow("DX grid %s", grid) << wsjtxDatagram(dx("G4ABC", grid, "EM13NA")) << true;
        QTest::addRow("DE grid %s", grid) << wsjtxDatagram(dx("G4ABC", "JO01AA", grid)) << true;
    }
    QTest::newRow("heartbeat") << heartbeat() << false;
}

void TestWsjtx::badDatagramsAreCountedNotActedOn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, malformed);

    start(true);
    if (QTest::currentTestFailed())
        return;
    QSignalSpy learnt(m_station.get(), &Station::dxChanged);
    send(bytes);
    // The fence: a good Status, whose turn must be the first on the line.
    send(wsjtxDatagram(dx("W5AA", "EM14NA", "EM13NA")));
    QCOMPARE(lineBytes(5), QByteArray("M360\r"));
    // The one signal is the fence's: the datagram before it must leave the DX as it was, not just
    // make no turn.
    QCOMPARE(learnt.size(), 1);
    QCOMPARE(m_listener->malformedCount(), malformed ? quint64(1) : quint64(0));
    // Each bad or foreign datagram goes into exactly one of the two counts: a malformed one gives
    // 1 and 0, the heartbeat 0 and 1. The fence adds to neither.
    QCOMPARE(m_listener->ignoredCount(), malformed ? quint64(0) : quint64(1));
}

void TestWsjtx::multicastGroupIsJoined()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    const bool canMulticast = std::any_of(interfaces.begin(), interfaces.end(), [](const auto &i) {
        return i.flags().testFlag(QNetworkInterface::IsUp)
               && i.flags().testFlag(QNetworkInterface::CanMulticast);
    });
    // A computer without such an interface, a closed build container for example, cannot join a
    // group, and that says nothing about the listener.
    if (!canMulticast)
        QSKIP("This computer has no interface up that takes multicast.");
    start(true, kGroup);
    if (QTest::currentTestFailed())
        return;
    // Another program in the group shares the port.
    QUdpSocket other;
    // Binding succeeds only if the listener took the port in shared mode as well; an exclusive
    // bind there would keep other programs in the group from receiving.
    QVERIFY(other.bind(kGroup, m_listener->port(),
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    QSignalSpy learnt(m_station.get(), &Station::dxChanged);
    send(wsjtxDatagram(dx("G4ABC", "JO01AA", "EM13NA")), kGroup);
    QCOMPARE(lineBytes(5), QByteArray("M042\r"));
    QCOMPARE(learnt.size(), 1);
    // Sent to this computer's own address rather than the group: not taken.
    send(wsjtxDatagram(dx("W5AA", "EM14NA", "EM13NA")));
    send(wsjtxDatagram(dx("G4XYZ", "JO01", "EM13NA")), kGroup);
    QTRY_COMPARE_WITH_TIMEOUT(learnt.size(), 2, kArrivalMs);
    QCOMPARE(learnt.at(1).at(0).toString(), QStringLiteral("G4XYZ"));
}

void TestWsjtx::portHeldElsewhereIsReported()
{
    QUdpSocket holder;
    // DontShareAddress keeps the port exclusive, so the listener's own bind has to fail even if it
    // asks to share.
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    Station station{StationSettings{}};
    WsjtxListener listener(&station);
    const QString report = listener.listen(QHostAddress::LocalHost, holder.localPort());
    // Only the start is compared, since what follows the colon is the reason for the failure and
    // may vary with the system.
    QVERIFY2(report.startsWith(QStringLiteral("Cannot listen for WSJT-X on 127.0.0.1:%1: ")
                                   .arg(holder.localPort())),
             qPrintable(report));
    // A failed listen() must leave the listener plainly closed, with port 0, so that a caller does
    // not show or use a port it does not hold.
    QVERIFY(!listener.isListening());
    QCOMPARE(listener.port(), quint16(0));
}

// Starts a QCoreApplication, which gives the sockets and the line their event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestWsjtx)
#include "tst_wsjtx.moc"
