// The program's log: a message of a vurn category on standard error as
// "vurn: " and the message, the rules that quiet or widen a category, and
// every other category handed on to the handler that was there before.

#include "logging/logging.h"

#include "standarderror.h"

#include <QtTest>

#include <QMutex>

#include <algorithm>
#include <thread>
#include <vector>

// Its name lies outside the vurn categories, so its messages have to pass through the program's
// handler to the one before it.
Q_LOGGING_CATEGORY(lcOther, "other.part")

namespace {

using Category = const QLoggingCategory &(*)();

// One message as the earlier handler received it, with its own copy of the category name, since
// the logging context holds only a pointer.
struct HandedOn {
    QtMsgType type;
    QByteArray category;
    QString message;
};

// Filled by keepHandedOn and emptied by cleanup after every row, so a test finds only its own
// messages. The tests read it without the lock, which works because no other thread is logging by
// then.
QList<HandedOn> handedOn;
QMutex handedOnLock;

// Stands in for the handler Qt had before the program's: keeps what reaches
// it, from whichever thread.
void keepHandedOn(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker locker(&handedOnLock);
    handedOn.append({type, context.category, message});
}

// The level is part of the macro's name, so a level taken from a table needs this switch; types
// other than debug and info are logged as warnings. Without noquote, QDebug would put the string
// in quotes and escape characters in it, and the text would no longer match.
void logAt(Category category, QtMsgType type, const QString &text)
{
    switch (type) {
    case QtDebugMsg:
        qCDebug(category).noquote() << text;
        break;
    case QtInfoMsg:
        qCInfo(category).noquote() << text;
        break;
    default:
        qCWarning(category).noquote() << text;
        break;
    }
}

} // namespace

// Lets a pointer to a category function be a column of the table below.
Q_DECLARE_METATYPE(Category)

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void messageReachesStandardError_data();
    void messageReachesStandardError();
    void linesFromThreadsStayWhole();
};

void TestLogging::initTestCase()
{
    // This order matters: the program's handler has to find keepHandedOn already installed to hand
    // messages on to it. The other way round, keepHandedOn would replace the program's handler and
    // nothing would be written.
    qInstallMessageHandler(keepHandedOn);
    installVurnMessageHandler();
}

void TestLogging::cleanup()
{
    // Filter rules hold for the whole process, so a row that quiets vurn.web would also quiet the
    // rows after it.
    QLoggingCategory::setFilterRules(QString());
    handedOn.clear();
}

void TestLogging::messageReachesStandardError_data()
{
    QTest::addColumn<Category>("category");
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("text");
    // Empty when nothing may reach standard error, either because a rule quiets the message or
    // because it is handed on.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("handedOnUnchanged");

    const QString back = QStringLiteral("the controller on /dev/ttyUSB0 is back.");
    const QString serving = QStringLiteral("serving the web page on http://127.0.0.1:8080/");
    QTest::newRow("a station's note")
        << Category(lcStation) << QtInfoMsg << QString() << back
        << QByteArray("vurn: the controller on /dev/ttyUSB0 is back.\n") << false;
    // The string holds one character, U+00FC, which has to come out as the two bytes C3 BC
    // whatever the locale.
    QTest::newRow("a failure, in UTF-8")
        << Category(lcWeb) << QtWarningMsg << QString()
        << QStringLiteral("cannot read the certificate in /home/j\u00fcrgen/.config.")
        << QByteArray("vurn: cannot read the certificate in /home/j\xc3\xbcrgen/.config.\n")
        << false;
    QTest::newRow("the web page's notes quieted")
        << Category(lcWeb) << QtInfoMsg << QStringLiteral("vurn.web.info=false") << serving
        << QByteArray() << false;
    // The rule names the info level only, so a warning of the same category still gets through.
    QTest::newRow("its failures not")
        << Category(lcWeb) << QtWarningMsg << QStringLiteral("vurn.web.info=false") << serving
        << QByteArray("vurn: serving the web page on http://127.0.0.1:8080/\n") << false;
    QTest::newRow("nor the station's notes")
        << Category(lcStation) << QtInfoMsg << QStringLiteral("vurn.web.info=false") << back
        << QByteArray("vurn: the controller on /dev/ttyUSB0 is back.\n") << false;
    QTest::newRow("debug off by default")
        << Category(lcNetwork) << QtDebugMsg << QString() << back << QByteArray() << false;
    QTest::newRow("debug widened")
        << Category(lcNetwork) << QtDebugMsg << QStringLiteral("vurn.network.debug=true") << back
        << QByteArray("vurn: the controller on /dev/ttyUSB0 is back.\n") << false;
    QTest::newRow("another category handed on")
        << Category(lcOther) << QtWarningMsg << QString() << back << QByteArray() << true;
}

void TestLogging::messageReachesStandardError()
{
    QFETCH(Category, category);
    QFETCH(QtMsgType, type);
    QFETCH(QString, rules);
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    QFETCH(bool, handedOnUnchanged);

    // The rules are set and the capture is started before the message is logged, since a rule
    // cannot hold back a message already sent.
    QLoggingCategory::setFilterRules(rules);
    StandardError standardError;
    logAt(category, type, text);

    QCOMPARE(standardError.text(), written);
    // The zero matters as much as the one: a vurn message that was written, or quieted, must not
    // turn up at the earlier handler as well.
    QCOMPARE(handedOn.size(), handedOnUnchanged ? 1 : 0);
    if (handedOnUnchanged) {
        QCOMPARE(handedOn.at(0).type, type);
        QCOMPARE(handedOn.at(0).category, QByteArray(category().categoryName()));
        QCOMPARE(handedOn.at(0).message, text);
    }
}

// Lines long enough to be written in pieces by a stream, from threads
// logging at once: each comes out whole, on a line of its own.
void TestLogging::linesFromThreadsStayWhole()
{
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    constexpr int kLineChars = 300;
    // The thread and line numbers make each of the 4 * 200 lines unique, so a lost or doubled line
    // shows. Dots pad it to 300 characters, to which the log adds its prefix of six and a newline.
    const auto lineOf = [](int thread, int line) {
        return QStringLiteral("thread %1 line %2 ")
            .arg(thread)
            .arg(line)
            .leftJustified(kLineChars, QLatin1Char('.'));
    };

    QList<QByteArray> expected;
    StandardError standardError;
    {
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            // The number is captured by value because the loop goes on changing it while the
            // threads run; lineOf can be a reference because it outlives them.
            threads.emplace_back([thread, &lineOf] {
                for (int line = 0; line < kLinesEach; ++line)
                    qCInfo(lcStation).noquote() << lineOf(thread, line);
            });
        }
        // Every thread has to end before the captured text is read, and destroying a std::thread
        // that was not joined would end the program.
        for (std::thread &thread : threads)
            thread.join();
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        for (int line = 0; line < kLinesEach; ++line)
            expected.append("vurn: " + lineOf(thread, line).toUtf8());
    }

    QByteArray text = standardError.text();
    QVERIFY(text.endsWith('\n'));
    // Without the last newline removed, split would add an empty line at the end that is not among
    // those expected.
    text.chop(1);
    QList<QByteArray> lines = text.split('\n');
    // The threads take turns in no fixed order, so both lists are sorted before they are compared.
    // A line broken up by another would still match none of those expected.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(lines, expected);
}

// Provides a QCoreApplication but needs no display.
QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
