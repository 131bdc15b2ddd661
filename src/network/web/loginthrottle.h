#pragma once

// Failed logins by the address they came from: after kMaxFailures within
// kWindow, that address is refused for kBlock without its password being
// looked at. It also tells which addresses are suspect, for the password
// checks kept for the others: those that failed within kWindow, and their
// neighbours (the same /24 of IPv4, /64 of IPv6), which a guesser moving
// from address to address is most likely to move to.

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>

class LoginThrottle
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::minutes kWindow{1};
    static constexpr std::chrono::minutes kBlock{1};
    // Addresses remembered at once; past that the least recent goes, so
    // that a flood from many addresses cannot fill the memory.
    static constexpr int kMaxAddresses = 4096;

    // Whether `address` is refused now.
    bool blocked(const QString &address) const;
    // Whether a login from `address` or its network failed within kWindow,
    // or `address` is refused now.
    bool suspect(const QString &address) const;
    // A failed login from `address`.
    void fail(const QString &address);

private:
    struct Record {
        QList<QDeadlineTimer> failures; // each expires kWindow after it
        QDeadlineTimer blockedUntil{QDeadlineTimer::Forever};
        bool isBlocked = false;
        bool blockedNow() const { return isBlocked && !blockedUntil.hasExpired(); }
        // The last failure is the newest.
        bool failedLately() const { return !failures.isEmpty() && !failures.last().hasExpired(); }
    };
    void forgetOld();
    // The /24 or /64 network `address` is in, as text.
    static QString networkOf(const QString &address);

    QHash<QString, Record> m_records;
    // Each network's last failure, expiring kWindow after it; kMaxAddresses
    // at most, as m_records.
    QHash<QString, QDeadlineTimer> m_networkFailures;
};
