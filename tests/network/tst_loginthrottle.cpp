// Which addresses the login throttle holds suspect, for the password checks
// kept for the others: one that failed, and its network's neighbours.

#include "network/web/loginthrottle.h"

#include <QtTest>

// Runs a table of address pairs through a new LoginThrottle: one address fails a password check,
// another asks, and the row says whether suspect() holds the second one suspect. Qt Test calls
// suspect() once for each row of suspect_data(), and since the throttle is local, no failure
// carries over between rows. Each row also checks that the asking address is not blocked yet.
class TestLoginThrottle : public QObject
{
    Q_OBJECT

private slots:
    void suspect_data();
    void suspect();
};

void TestLoginThrottle::suspect_data()
{
    QTest::addColumn<QString>("failed"); // empty: none
    QTest::addColumn<QString>("asking");
    QTest::addColumn<bool>("isSuspect");

    QTest::newRow("nothing failed") << QString() << "192.0.2.7" << false;
    QTest::newRow("the address that failed") << "192.0.2.7"
                                             << "192.0.2.7" << true;
    QTest::newRow("its /24 neighbour") << "192.0.2.7"
                                       << "192.0.2.200" << true;
    QTest::newRow("the next /24") << "192.0.2.7"
                                  << "192.0.3.7" << false;
    QTest::newRow("the address that failed, IPv6") << "2001:db8:1:2::5"
                                                   << "2001:db8:1:2::5" << true;
    // Both addresses begin with the 64 bits 2001:db8:1:2 and differ only after them, in ::5
    // against ffff::1.
    QTest::newRow("its /64 neighbour") << "2001:db8:1:2::5"
                                       << "2001:db8:1:2:ffff::1" << true;
    QTest::newRow("the next /64") << "2001:db8:1:2::5"
                                  << "2001:db8:1:3::5" << false;
    // A failure in one address family must not spill over into the other.
    QTest::newRow("IPv4 after IPv6") << "2001:db8:1:2::5"
                                     << "192.0.2.7" << false;
}

void TestLoginThrottle::suspect()
{
    QFETCH(QString, failed);
    QFETCH(QString, asking);
    QFETCH(bool, isSuspect);

    LoginThrottle throttle;
    if (!failed.isEmpty())
        throttle.fail(failed);
    QCOMPARE(throttle.suspect(asking), isSuspect);
    // One failure refuses nobody.
    QVERIFY(!throttle.blocked(asking));
}

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "tst_loginthrottle.moc"
