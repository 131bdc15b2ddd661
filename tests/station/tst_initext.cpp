// The settings file's INI text, changed key by key: a value the file already
// means keeps the operator's line as written, whatever its spelling; a value
// changed is written so that the reader takes it back.

#include "station/ini/inifile.h"
#include "station/ini/initext.h"

#include <QtTest>

// Checks that setting a key in INI text rewrites the operator's line only when the line does not
// already mean the value. Each row gives a line, the value to set and whether the line must
// survive; the test puts the line into a small file, sets the value through IniText and reads the
// outcome with IniFile. Writer and reader are thus held to one another, whether the line was kept
// or replaced.
class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void valueAsWrittenKeepsItsLine_data();
    void valueAsWrittenKeepsItsLine();
};

void TestIniText::valueAsWrittenKeepsItsLine_data()
{
    QTest::addColumn<QByteArray>("line"); // the operator's, in [rotator]
    QTest::addColumn<QVariant>("value");  // what is set for its key
    QTest::addColumn<bool>("kept");       // the line stays as written

    const QStringList bands{QStringLiteral("14"), QStringLiteral("21"), QStringLiteral("28")};
    QTest::newRow("a list as N1MM writes it")
        << QByteArray("bands=14,21,28") << QVariant(bands) << true;
    QTest::newRow("a list with spaces")
        << QByteArray("bands=14, 21 ,28") << QVariant(bands) << true;
    QTest::newRow("a list in quotes")
        << QByteArray("bands=\"14,21,28\"") << QVariant(bands) << true;
    QTest::newRow("a list of one")
        << QByteArray("bands=7") << QVariant(QStringList{QStringLiteral("7")}) << true;
    QTest::newRow("a list of other items") << QByteArray("bands=14,21") << QVariant(bands) << false;
    // The numbers agree, but the blank between the commas makes it another list than the three
    // items set.
    QTest::newRow("a list with a blank item")
        << QByteArray("bands=14,,21,28") << QVariant(bands) << false;
    QTest::newRow("a boolean as 1") << QByteArray("heading=1") << QVariant(true) << true;
    QTest::newRow("a boolean in capitals") << QByteArray("heading=TRUE") << QVariant(true) << true;
    QTest::newRow("false as nothing") << QByteArray("heading=") << QVariant(false) << true;
    // The reader does not take yes for true, so keeping the line would lose the value.
    QTest::newRow("a boolean of another word")
        << QByteArray("heading=yes") << QVariant(true) << false;
    QTest::newRow("a number with a trailing zero")
        << QByteArray("offset=12.50") << QVariant(12.5) << true;
    // For a whole number 9600.0 does not count as the same value, though 12.50 passes for 12.5 in
    // the row above.
    QTest::newRow("a whole number with a fraction")
        << QByteArray("speed=9600.0") << QVariant(qint32(9600)) << false;
    QTest::newRow("another number") << QByteArray("offset=12.5") << QVariant(-12.5) << false;
    QTest::newRow("a text in quotes")
        << QByteArray("name=\"Tribander\"") << QVariant(QStringLiteral("Tribander")) << true;
    // Without quotes the comma makes a list of two items, so the line must be written anew even
    // though its characters equal the text set.
    QTest::newRow("a text read as a list")
        << QByteArray("name=Tri,bander") << QVariant(QStringLiteral("Tri,bander")) << false;
}

void TestIniText::valueAsWrittenKeepsItsLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QVariant, value);
    QFETCH(bool, kept);

    const QString name = QString::fromLatin1(line.left(line.indexOf('=')));
    const QString key = QStringLiteral("rotator/") + name;
    const QByteArray before =
        "; the shack\n[rotator]\nport=/dev/ttyUSB0\n" + line + "\n[network]\n";
    IniText text(before);
    text.setValue(key, value);
    // A second key that does change, so that the line has to survive a real edit beside it and not
    // just an untouched text.
    text.setValue(QStringLiteral("rotator/port"), QStringLiteral("/dev/ttyUSB1"));
    bool ok = false;
    const QByteArray after = text.text(&ok);
    QVERIFY(ok);
    QVERIFY2(after.contains("port=/dev/ttyUSB1\n"), after.constData());
    // The line breaks at both ends demand the whole line. Without them, bands=14,21 would also be
    // found at the start of bands=14,21,28.
    QCOMPARE(after.contains("\n" + line + "\n"), kept);
    // A changed value must replace the old line, not add a second one for the same key.
    QCOMPARE(after.count(name.toLatin1() + '='), 1);
    // Kept or written again, the line reads as the value set.
    const IniFile read(after);
    const QVariant back = read.value(key);
    // The type of the value set decides how the two are compared: 12.50 and 12.5 differ as text
    // but are equal as numbers.
    if (value.typeId() == QMetaType::QStringList)
        QCOMPARE(IniFile::listOf(back), value.toStringList());
    else if (value.typeId() == QMetaType::Bool)
        QCOMPARE(IniFile::boolOf(back.toString()), std::optional<bool>(value.toBool()));
    else if (value.typeId() == QMetaType::QString)
        QCOMPARE(back.toString(), value.toString());
    else
        QCOMPARE(back.toString().toDouble(), value.toDouble());
}

// No application object is made, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestIniText)
#include "tst_initext.moc"
