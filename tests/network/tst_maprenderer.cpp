// The web page's map renderer alone: the query it takes, the map it keeps
// for its key, and what of a child's output is a map, with small shell
// programs in the place of vurn --map.

#include "network/web/maprenderer.h"

#include "hangguard.h"

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

Q_DECLARE_METATYPE(MapRenderer::Key)

namespace {

constexpr int kDrawnMs = kHangGuardMs;
const QByteArray kPngSignature = "\x89PNG\r\n\x1a\n";

// What came of one draw().
struct Drawn {
    bool accepted = false; // false: another map was being drawn
    QByteArray png;
    QString why;
};

// Asks `renderer` for `key` and waits for its answer.
Drawn drawAndWait(MapRenderer &renderer, const MapRenderer::Key &key)
{
    Drawn drawn;
    bool done = false;
    drawn.accepted = renderer.draw(key, [&](const QByteArray &png, const QString &why) {
        drawn.png = png;
        drawn.why = why;
        done = true;
    });
    if (drawn.accepted && !QTest::qWaitFor([&done] { return done; }, kDrawnMs))
        drawn.why = QStringLiteral("no answer");
    return drawn;
}

MapRenderer::Key mapKey()
{
    return {200, QStringLiteral("mi"), QStringLiteral("JO65HP"), QStringLiteral("FN42"), 1000};
}

} // namespace

class TestMapRenderer : public QObject
{
    Q_OBJECT

private slots:
    void readQuery_data();
    void readQuery();
    void keptForItsKey_data();
    void keptForItsKey();
    void onlyAPngIsAMap_data();
    void onlyAPngIsAMap();

private:
    // An executable shell script of `body` in the test's folder.
    QString program(const QString &name, const QByteArray &body);

    QTemporaryDir m_dir;
};

QString TestMapRenderer::program(const QString &name, const QByteArray &body)
{
    const QString path = m_dir.filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body + "\n") < 0
        || !script.setPermissions(script.permissions() | QFileDevice::ExeOwner))
        qWarning() << "cannot write" << path;
    return path;
}

// The sizes at the bounds are maps; the units default to miles. (The
// queries refused are the server test's.)
void TestMapRenderer::readQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("sizePx");
    QTest::addColumn<QString>("units");
    QTest::addColumn<int>("scalePercent");
    QTest::newRow("smallest") << "size=100" << 100 << "mi" << 100;
    QTest::newRow("largest, in km") << "size=8192&units=km" << 8192 << "km" << 100;
    QTest::newRow("leading zeros") << "size=00150&units=mi" << 150 << "mi" << 100;
    QTest::newRow("other items") << "units=km&aim=FN42&size=640" << 640 << "km" << 100;
    QTest::newRow("a phone's pixel ratio") << "size=933&scale=3" << 933 << "mi" << 300;
    QTest::newRow("a ratio with decimals") << "size=818&scale=2.63" << 818 << "mi" << 263;
    QTest::newRow("the largest scale, leaving the smallest map")
        << "size=400&scale=4" << 400 << "mi" << 400;
}

void TestMapRenderer::readQuery()
{
    QFETCH(QString, query);
    QFETCH(int, sizePx);
    QFETCH(QString, units);
    MapRenderer::Key key;
    QCOMPARE(MapRenderer::readQuery(QUrlQuery(query), &key), QString());
    QFETCH(int, scalePercent);
    QCOMPARE(key.sizePx, sizePx);
    QCOMPARE(key.units, units);
    QCOMPARE(key.scalePercent, scalePercent);
}

// A map drawn is kept for its key only: a request that differs in any part
// of it needs the program again (here gone, so it is not drawn).
void TestMapRenderer::keptForItsKey_data()
{
    QTest::addColumn<MapRenderer::Key>("next");
    QTest::addColumn<bool>("kept");
    const MapRenderer::Key first = mapKey();
    QTest::newRow("the same") << first << true;
    MapRenderer::Key other = first;
    other.sizePx = 201;
    QTest::newRow("another size") << other << false;
    other = first;
    other.units = QStringLiteral("km");
    QTest::newRow("other units") << other << false;
    other = first;
    other.from = QStringLiteral("JO65HQ");
    QTest::newRow("from elsewhere") << other << false;
    other = first;
    other.to = QStringLiteral("FN43");
    QTest::newRow("to elsewhere") << other << false;
    other = first;
    ++other.minute;
    QTest::newRow("the next minute") << other << false;
    other = first;
    other.scalePercent = 200;
    QTest::newRow("another scale") << other << false;
}

void TestMapRenderer::keptForItsKey()
{
    QFETCH(MapRenderer::Key, next);
    QFETCH(bool, kept);
    MapRenderer renderer;
    // The map names the arguments it was drawn from.
    renderer.setProgram(
        program(QStringLiteral("echo-map"), R"(printf '\211PNG\r\n\032\n'; echo "$@")"));
    const Drawn drawn = drawAndWait(renderer, mapKey());
    QVERIFY(drawn.accepted);
    QCOMPARE(drawn.why, QString());
    QCOMPARE(drawn.png,
             kPngSignature
                 + "--map --size 200 --units mi --time 1970-01-01T16:40:00Z --output - -- JO65HP "
                   "FN42\n");

    // A scale other than 1 goes with the size.
    if (next.scalePercent != 100) {
        const Drawn scaled = drawAndWait(renderer, next);
        QCOMPARE(scaled.png, kPngSignature
                                 + "--map --size 200 --scale 2 --units mi --time "
                                   "1970-01-01T16:40:00Z --output - -- JO65HP FN42\n");
        return;
    }
    renderer.setProgram(m_dir.filePath(QStringLiteral("no-such-program")));
    const Drawn again = drawAndWait(renderer, next);
    QVERIFY(again.accepted);
    QCOMPARE(again.png, kept ? drawn.png : QByteArray());
    QCOMPARE(again.why.isEmpty(), kept);
}

// Only a PNG of at most kMaxMapBytes, with exit status 0, is a map; while
// its child draws, another map is refused.
void TestMapRenderer::onlyAPngIsAMap_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("drawn");
    const QByteArray png = R"(printf '\211PNG\r\n\032\n'; )";
    QTest::newRow("a PNG") << png + "echo picture" << true;
    QTest::newRow("a PNG, exit status 1") << png + "echo picture; exit 1" << false;
    QTest::newRow("no PNG") << QByteArray("echo GIF89a") << false;
    QTest::newRow("nothing") << QByteArray("true") << false;
    QTest::newRow("a PNG too large")
        << png + "head -c " + QByteArray::number(MapRenderer::kMaxMapBytes) + " /dev/zero" << false;
}

void TestMapRenderer::onlyAPngIsAMap()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, drawn);
    MapRenderer renderer;
    renderer.setProgram(program(QStringLiteral("map"), script));
    bool done = false;
    QString why;
    QVERIFY(renderer.draw(mapKey(), [&](const QByteArray &png, const QString &failure) {
        QCOMPARE(png.startsWith(kPngSignature), drawn);
        why = failure;
        done = true;
    }));
    MapRenderer::Key another = mapKey();
    another.sizePx = 300;
    QVERIFY(
        !renderer.draw(another, [](const QByteArray &, const QString &) { QFAIL("answered"); }));
    QTRY_VERIFY_WITH_TIMEOUT(done, kDrawnMs);
    QCOMPARE(why.isEmpty(), drawn);
}

QTEST_GUILESS_MAIN(TestMapRenderer)
#include "tst_maprenderer.moc"
