// The program's modules, loaded from the build tree the one way the program
// loads them: every entry point the program and its parts look up is there,
// under the name and in the module it is looked up in, and what is missing
// is said, not crashed on.

#include "app/modules.h"
#include "station/networkservice.h"
#include "window/mapview.h"

#include <QtTest>

#include <QApplication>
#include <QWidget>

class TestModules : public QObject
{
    Q_OBJECT

private slots:
    void entryPointsAreFound_data();
    void entryPointsAreFound();
    void factoriesMakeTheirParts();

private:
    const Modules m_modules{QStringLiteral(VURN_MODULE_DIR)};
};

void TestModules::entryPointsAreFound_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("found");
    QTest::newRow("window") << QByteArray(module::kWindow) << QByteArray("vurnRunWindow") << true;
    QTest::newRow("headless") << QByteArray(module::kStation) << QByteArray("vurnRunHeadless")
                              << true;
    QTest::newRow("ports") << QByteArray(module::kStation) << QByteArray("vurnListPorts") << true;
    QTest::newRow("rotators") << QByteArray(module::kStation) << QByteArray("vurnListRotators")
                              << true;
    QTest::newRow("network") << QByteArray(module::kNetwork)
                             << QByteArray("vurnNetworkServiceFactory") << true;
    QTest::newRow("add user") << QByteArray(module::kNetwork) << QByteArray("vurnAddUser") << true;
    QTest::newRow("remove user") << QByteArray(module::kNetwork) << QByteArray("vurnRemoveUser")
                                 << true;
    QTest::newRow("map") << QByteArray(module::kMap) << QByteArray("vurnMapViewFactory") << true;
    QTest::newRow("map command") << QByteArray(module::kMapCommand) << QByteArray("vurnRenderMap")
                                 << true;
    QTest::newRow("no such entry")
        << QByteArray(module::kMap) << QByteArray("vurnRunWindow") << false;
    QTest::newRow("no such module")
        << QByteArray("vurn-none") << QByteArray("vurnRunWindow") << false;
}

void TestModules::entryPointsAreFound()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, symbol);
    QFETCH(bool, found);
    QString error;
    const QFunctionPointer entry =
        m_modules.loadModule(name.constData(), symbol.constData(), &error);
    QCOMPARE(entry != nullptr, found);
    // A failure says what failed, naming the module or the symbol.
    QCOMPARE(error.isEmpty(), found);
    if (!found)
        QVERIFY2(error.contains(QLatin1String(name)) || error.contains(QLatin1String(symbol)),
                 qPrintable(error));
}

void TestModules::factoriesMakeTheirParts()
{
    QString error;
    NetworkServiceFactory *network = m_modules.networkLoader()(&error);
    QVERIFY2(network, qPrintable(error));
    std::unique_ptr<MapView> map = m_modules.mapViewMaker()(&error);
    QVERIFY2(map, qPrintable(error));
    QVERIFY(map->widget());

    // From a folder without modules: nothing, and why.
    const Modules nowhere(QDir::tempPath() + QStringLiteral("/vurn-no-modules"));
    QVERIFY(!nowhere.networkLoader()(&error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!nowhere.mapViewMaker()(&error));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestModules)
#include "tst_modules.moc"
