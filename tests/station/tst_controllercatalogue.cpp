// The controller catalogue: what --list-rotators prints and the dialog
// offers, and how each kind takes a typed port.

#include "rotator/hamlibmodels.h"
#include "station/controllercatalogue.h"

#include <QtTest>

#include <sstream>

// Checks the list of rotor controllers from three sides: the text listRotators() writes to a
// stream, the ControllerKind entries of controllerCatalogue(), and the path a kind makes of a
// typed port. The listing is held line by line against hamlibRotatorModels(), so both must come in
// the same order, with the built-in line in front. The tests share no state and open no port; the
// port cases come from a table, one row to a run.
class TestControllerCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void listsEveryRotator();
    void catalogueHoldsEachKindsDefaults();
    void portPath_data();
    void portPath();
};

void TestControllerCatalogue::listsEveryRotator()
{
    std::ostringstream out;
    QCOMPARE(listRotators(out), 0);
    const QStringList lines = QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
    // More than ten lines shows that Hamlib's models are there too, not just the built-in line.
    QVERIFY(lines.size() > 10);
    // The built-in line drives an azimuth-elevation rotor with W, not M.
    QCOMPARE(lines.first(),
             QStringLiteral("builtin\tBuilt-in GS-232 (M command, W for an azimuth-elevation "
                            "rotor)"));
    for (const QString &expected :
         {QStringLiteral("1\tHamlib\tDummy"), QStringLiteral("2\tHamlib\tNET rotctl"),
          QStringLiteral("601\tYaesu\tGS-232A"), QStringLiteral("603\tYaesu\tGS-232B")})
        QVERIFY2(lines.contains(expected), qPrintable(expected));

    const QList<RotatorModelInfo> models = hamlibRotatorModels();
    QCOMPARE(models.size(), lines.size() - 1);
    QSet<int> numbers;
    for (qsizetype i = 0; i < models.size(); ++i) {
        const RotatorModelInfo &info = models[i];
        QCOMPARE(lines[i + 1],
                 QStringLiteral("%1\t%2\t%3").arg(info.model).arg(info.maker, info.name));
        numbers.insert(info.model);
        if (i == 0)
            continue;
        const RotatorModelInfo &before = models[i - 1];
        // Makers ascend without regard to case, and names ascend within one maker. Equal names
        // pass, so the order of two such models is left open.
        const int maker = before.maker.compare(info.maker, Qt::CaseInsensitive);
        QVERIFY2(maker < 0
                     || (maker == 0 && before.name.compare(info.name, Qt::CaseInsensitive) <= 0),
                 qPrintable(lines[i + 1]));
    }
    // The set drops duplicates, so equal sizes mean that no model number is listed twice.
    QCOMPARE(numbers.size(), models.size());
}

void TestControllerCatalogue::catalogueHoldsEachKindsDefaults()
{
    const QList<ControllerKind> catalogue = controllerCatalogue();
    QVERIFY(catalogue.size() > 10);
    const ControllerKind &builtin = catalogue.first();
    QCOMPARE(builtin.model, kBuiltinModel);
    QCOMPARE(builtin.defaultPort, QStringLiteral("/dev/ttyS10"));
    QCOMPARE(builtin.defaultSpeed, 38400);
    // The built-in kind does not offer 0, though it is the GS-232A's default and the network
    // kind's only speed below.
    QVERIFY(!builtin.speeds.contains(0));
    QCOMPARE(builtin.maxAzimuthDeg, 360.0);

    // A model that is not listed comes back as a default ControllerKind, so the end iterator is
    // not dereferenced.
    const auto find = [&catalogue](const QString &model) {
        const auto found =
            std::find_if(catalogue.begin(), catalogue.end(),
                         [&model](const ControllerKind &kind) { return kind.model == model; });
        return found == catalogue.end() ? ControllerKind{} : *found;
    };
    const ControllerKind network = find(QStringLiteral("2"));
    QCOMPARE(network.label, QStringLiteral("Hamlib NET rotctl (Hamlib 2)"));
    QCOMPARE(network.defaultPort, QStringLiteral("127.0.0.1:4533"));
    QVERIFY(network.networkPort);
    QCOMPARE(network.speeds, QList<qint32>{0});
    const ControllerKind gs232a = find(QStringLiteral("601"));
    QCOMPARE(gs232a.defaultSpeed, 0);
    QVERIFY(gs232a.speeds.contains(9600));
    // Hamlib's own range for the model, as its caps give it (GS-232A:
    // -180 to 450, the widest an overlap controller of the kind takes).
    QCOMPARE(gs232a.minAzimuthDeg, -180.0);
    QCOMPARE(gs232a.maxAzimuthDeg, 450.0);

    // Without Hamlib, the defaults agree with the catalogue's.
    QCOMPARE(controllerKind(QStringLiteral("2")).defaultPort, network.defaultPort);
    QCOMPARE(controllerKind(kBuiltinModel).defaultSpeed, builtin.defaultSpeed);
}

void TestControllerCatalogue::portPath_data()
{
    // The model decides what becomes of the typed text: for a serial kind ttyUSB0 gets /dev/ in
    // front, while a path that is already whole stays as it is.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("path");
    QTest::newRow("bare serial name") << kBuiltinModel << "ttyUSB0"
                                      << "/dev/ttyUSB0";
    QTest::newRow("serial path") << kBuiltinModel << "/dev/serial/by-id/usb-x"
                                 << "/dev/serial/by-id/usb-x";
    QTest::newRow("Hamlib serial model") << "601"
                                         << "ttyUSB1"
                                         << "/dev/ttyUSB1";
    // A rotctld's address is taken as written, never made a device.
    QTest::newRow("rotctld address") << "2"
                                     << "127.0.0.1:4599"
                                     << "127.0.0.1:4599";
    // A host name has no slash, just like ttyUSB0, so a missing slash alone must not earn it a
    // /dev/.
    QTest::newRow("rotctld host name") << "2"
                                       << "shack:4533"
                                       << "shack:4533";
}

void TestControllerCatalogue::portPath()
{
    QFETCH(QString, model);
    QFETCH(QString, typed);
    QFETCH(QString, path);
    QCOMPARE(controllerKind(model).portPath(typed), path);
}

QTEST_GUILESS_MAIN(TestControllerCatalogue)
#include "tst_controllercatalogue.moc"
