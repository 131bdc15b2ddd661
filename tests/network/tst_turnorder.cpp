// The JSON turn orders the web page and the shack network take, read alone:
// each body to the order it asks for, or to the exact sentence it is
// refused with. Nothing of a station here; what the station adds (its
// locator, the country file, the named headings) is tested through the
// doors (tst_webserver, tst_mqttstation).

#include "network/turnorder.h"

#include <QtTest>

#include <optional>

namespace {

using Kind = vurn::TurnOrder::Kind;

// Expected when no aim is given, when an aim has the wrong JSON type and when two aims are given
// at once, so those rows share one constant. The comparison is for the exact text, so rewording
// the parser's sentence means changing it here too.
const QString kOneAim =
    QStringLiteral("Give an azimuth (a number), or a locator, a call or a preset (a text).");
const QString kBadLocator = QStringLiteral("The locator must be 2, 4, 6 or 8 characters: pairs of "
                                           "letters A-R, digits, letters A-X, digits.");
const QString kBadCall = QStringLiteral("The call must be 1 to 20 letters, digits and /.");

// Base of the four builders below. It sets the kind and the elevation and leaves every other field
// at the default of TurnOrder, so each builder adds only what its own kind of aim needs.
vurn::TurnOrder order(Kind kind, std::optional<double> elevationDeg = std::nullopt)
{
    vurn::TurnOrder made;
    made.kind = kind;
    made.elevationDeg = elevationDeg;
    return made;
}

// An elevation left out stays an empty optional, which is not the same as 0: an order without one
// must not look like an order to the horizon.
vurn::TurnOrder azimuth(double deg, std::optional<double> elevationDeg = std::nullopt)
{
    vurn::TurnOrder made = order(Kind::Azimuth, elevationDeg);
    made.azimuthDeg = deg;
    return made;
}

vurn::TurnOrder locator(const QString &text)
{
    vurn::TurnOrder made = order(Kind::Locator);
    made.locator = text;
    return made;
}

// The default of false stands both for a body without "path" and for one with "path":"short".
vurn::TurnOrder call(const QString &text, bool longPath = false)
{
    vurn::TurnOrder made = order(Kind::Call);
    made.call = text;
    made.longPath = longPath;
    return made;
}

vurn::TurnOrder preset(const QString &name, std::optional<double> elevationDeg = std::nullopt)
{
    vurn::TurnOrder made = order(Kind::Preset, elevationDeg);
    made.preset = name;
    return made;
}

} // namespace

// Qt Test carries column values by their meta-type, so both optionals are declared here, at global
// scope and ahead of the addColumn and QFETCH calls that use them.
Q_DECLARE_METATYPE(std::optional<vurn::TurnOrder>)
Q_DECLARE_METATYPE(std::optional<int>)

class TestTurnOrder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in _data fills the table, then its partner runs
    // once for each row. Renaming one without the other breaks the pair.
    void turnOrders_data();
    void turnOrders();
    void rotorIndex_data();
    void rotorIndex();
    void noObject_data();
    void noObject();
    void trackOrders_data();
    void trackOrders();
};

void TestTurnOrder::turnOrders_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<vurn::TurnOrder>>("order"); // none: refused
    QTest::addColumn<QString>("why");                          // the refusal's sentence

    // A typed empty optional, because the value streamed into a row must have exactly the column's
    // type; std::nullopt would not match it.
    const std::optional<vurn::TurnOrder> refused;
    // An azimuth is any number: the station rounds and judges it.
    QTest::newRow("an azimuth") << QByteArray(R"({"azimuth":42})") << std::optional(azimuth(42))
                                << QString();
    // The number must come back untouched: -400.25 is neither wrapped into 0 to 360 nor rounded.
    QTest::newRow("a fraction, beyond 360, below 0")
        << QByteArray(R"({"azimuth":-400.25})") << std::optional(azimuth(-400.25)) << QString();
    QTest::newRow("with an elevation") << QByteArray(R"({"azimuth":180,"elevation":30.5})")
                                       << std::optional(azimuth(180, 30.5)) << QString();
    // The "rotor" key neither fails the order nor shows in it; ParseRotorIndex reads it from the
    // same object.
    QTest::newRow("the rotor is not the order's")
        << QByteArray(R"({"azimuth":42,"rotor":1})") << std::optional(azimuth(42)) << QString();
    // Locators are Maidenhead ones, trimmed and upper-cased.
    QTest::newRow("a locator") << QByteArray(R"({"locator":" fn42 "})")
                               << std::optional(locator(QStringLiteral("FN42"))) << QString();
    QTest::newRow("a field") << QByteArray(R"({"locator":"fn"})")
                             << std::optional(locator(QStringLiteral("FN"))) << QString();
    QTest::newRow("an extended square")
        << QByteArray(R"({"locator":"FN42ll55"})")
        << std::optional(locator(QStringLiteral("FN42LL55"))) << QString();
    for (const char *bad :
         {R"({"locator":"ZZ99"})", R"({"locator":"EM13N"})", R"({"locator":"EM 13"})",
          R"({"locator":""})", R"({"locator":"FN42\u0000"})"})
        QTest::addRow("not a locator: %s", bad) << QByteArray(bad) << refused << kBadLocator;
    // Calls are trimmed and upper-cased; the path is short unless it is long.
    QTest::newRow("a call") << QByteArray(R"({"call":" ja1xyz "})")
                            << std::optional(call(QStringLiteral("JA1XYZ"))) << QString();
    QTest::newRow("a call, the short path")
        << QByteArray(R"({"call":"VP2V/K1ABC/P","path":"short"})")
        << std::optional(call(QStringLiteral("VP2V/K1ABC/P"))) << QString();
    QTest::newRow("a call, the long path")
        << QByteArray(R"({"call":"JA1XYZ","path":"long"})")
        << std::optional(call(QStringLiteral("JA1XYZ"), true)) << QString();
    // The fourth one uses allowed characters only but is 22 long (6 + 1 + 15), so it is the limit
    // of 20 that refuses it.
    for (const char *bad : {R"({"call":"JA1 XYZ"})", R"({"call":""})", R"({"call":"JA1\u0000XYZ"})",
                            R"({"call":"JA1XYZ/ABCDEFGHIJKLMNO"})", R"({"call":"JA1XYZ<"})"})
        QTest::addRow("not a call: %s", bad) << QByteArray(bad) << refused << kBadCall;
    QTest::newRow("a path that is neither")
        << QByteArray(R"({"call":"JA1XYZ","path":"west"})") << refused
        << QStringLiteral("The path must be short or long.");
    QTest::newRow("a path that is no text")
        << QByteArray(R"({"call":"JA1XYZ","path":true})") << refused
        << QStringLiteral("The path must be short or long.");
    // A preset's name is the settings file's, as written.
    QTest::newRow("a preset") << QByteArray(R"({"preset":"Long Way","elevation":10})")
                              << std::optional(preset(QStringLiteral("Long Way"), 10.0))
                              << QString();
    // The empty name is read as a preset order, not refused, unlike an empty locator or call. The
    // null QString expected here compares equal to an empty one.
    QTest::newRow("an empty preset name")
        << QByteArray(R"({"preset":""})") << std::optional(preset(QString())) << QString();
    // Exactly one aim, of its own type.
    for (const char *bad :
         {R"({})", R"({"bearing":42})", R"({"azimuth":"42"})", R"({"azimuth":null})",
          R"({"call":5})", R"({"preset":7})", R"({"call":"JA1XYZ","locator":"FN42"})",
          R"({"preset":"Long Way","azimuth":42})", R"({"elevation":10})"})
        QTest::addRow("not one aim: %s", bad) << QByteArray(bad) << refused << kOneAim;
    // Each body has a good aim, so only the elevation can be at fault. A null is refused too, not
    // taken as an elevation left out.
    for (const char *bad :
         {R"({"azimuth":42,"elevation":"10"})", R"({"azimuth":42,"elevation":null})",
          R"({"locator":"FN42","elevation":[10]})"})
        QTest::addRow("no elevation: %s", bad)
            << QByteArray(bad) << refused
            << QStringLiteral("The elevation must be a number of degrees.");
}

void TestTurnOrder::turnOrders()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<vurn::TurnOrder>, order);
    QFETCH(QString, why);
    QString wrong;
    const std::optional<QJsonObject> object = vurn::ParseJsonObject(body, &wrong);
    // Must come before the dereference below; on failure it prints the parser's own sentence.
    QVERIFY2(object, qPrintable(wrong));
    const std::optional<vurn::TurnOrder> read = vurn::ParseTurnOrder(*object, &wrong);
    // Once both are known to agree on having a value, testing the expected order alone is enough
    // before dereferencing the two.
    QCOMPARE(read.has_value(), order.has_value());
    if (order) {
        // A plain comparison with the body as the message, so a failure shows which JSON was
        // misread.
        QVERIFY2(*read == *order, body.constData());
        QVERIFY(wrong.isEmpty());
    } else {
        QCOMPARE(wrong, why);
    }
}

void TestTurnOrder::rotorIndex_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<int>>("rotor"); // at a station of 3, rotor 2 selected

    const std::optional<int> none;
    QTest::newRow("none named: the selected one") << QByteArray(R"({})") << std::optional(2);
    QTest::newRow("the first") << QByteArray(R"({"rotor":0})") << std::optional(0);
    QTest::newRow("the last") << QByteArray(R"({"rotor":2})") << std::optional(2);
    // JSON has one kind of number: 1 and 1.0 are the same rotor.
    QTest::newRow("1.0") << QByteArray(R"({"rotor":1.0})") << std::optional(1);
    // With three rotors, 3 is the first index past the end. 1e9 is a whole number but out of
    // range, 1.5 is not whole, and null does not fall back to the selected rotor as a missing key
    // does.
    for (const char *bad :
         {R"({"rotor":3})", R"({"rotor":-1})", R"({"rotor":1.5})", R"({"rotor":1e9})",
          R"({"rotor":"1"})", R"({"rotor":null})", R"({"rotor":true})"})
        QTest::addRow("no rotor: %s", bad) << QByteArray(bad) << none;
}

void TestTurnOrder::rotorIndex()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<int>, rotor);
    QString why;
    const std::optional<QJsonObject> object = vurn::ParseJsonObject(body, &why);
    QVERIFY(object);
    // The 3 is the number of rotors and the 2 the selected one; the refusal's upper bound, 2, is
    // the count less one.
    QCOMPARE(vurn::ParseRotorIndex(*object, 3, 2, &why), rotor);
    QCOMPARE(why, rotor ? QString() : QStringLiteral("The rotor must be a number from 0 to 2."));
}

void TestTurnOrder::noObject_data()
{
    QTest::addColumn<QByteArray>("body");
    // Valid JSON is not enough: an array, a number and a text are refused like broken input, and
    // so is an object with anything but white space after it.
    for (const char *bad :
         {"", "M042", "[42]", "42", R"("azimuth")", R"({"azimuth":42)", R"({"azimuth":42} x)"})
        QTest::addRow("%s", bad) << QByteArray(bad);
}

void TestTurnOrder::noObject()
{
    QFETCH(QByteArray, body);
    QString why;
    QVERIFY(!vurn::ParseJsonObject(body, &why));
    QCOMPARE(why, QStringLiteral("The body is no JSON object."));
}

void TestTurnOrder::trackOrders_data()
{
    // An empty body alone would be ambiguous: with taken true it means "off", with taken false it
    // goes with a refused word. Hence the separate column.
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<std::optional<vurn::SkyBody>>("body");

    QTest::newRow("sun") << QStringLiteral("sun") << true << std::optional(vurn::SkyBody::Sun);
    QTest::newRow("moon") << QStringLiteral("moon") << true << std::optional(vurn::SkyBody::Moon);
    QTest::newRow("off") << QStringLiteral("off") << true << std::optional<vurn::SkyBody>();
    // Words are matched exactly. Unlike locators and calls, they are neither trimmed nor changed
    // in case, so "sun " and "Off" fail.
    for (const char *bad : {"", "Off", "mars", "sun ", "moon\n", "none"})
        QTest::addRow("refused: '%s'", bad)
            << QString::fromUtf8(bad) << false << std::optional<vurn::SkyBody>();
}

void TestTurnOrder::trackOrders()
{
    QFETCH(QString, word);
    QFETCH(bool, taken);
    QFETCH(std::optional<vurn::SkyBody>, body);
    QString why;
    const std::optional<vurn::TrackOrder> order = vurn::ParseTrackOrder(word, &why);
    // The outer optional tells whether the word was taken, the body inside it what to follow; for
    // "off" the first is set and the second empty.
    QCOMPARE(order.has_value(), taken);
    if (order)
        QCOMPARE(order->body, body);
    QCOMPARE(why, taken ? QString() : QStringLiteral("Give the body, sun or moon, or off."));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTurnOrder)
#include "tst_turnorder.moc"
