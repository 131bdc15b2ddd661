#pragma once

// Failed logins by the address they came from: after kMaxFailures within
// kWindow, that address is refused for kBlock without its password being
// looked at.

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
    // A failed login from `address`.
    void fail(const QString &address);

private:
    struct Record {
        QList<QDeadlineTimer> failures;  // each expires kWindow after it
        QDeadlineTimer blockedUntil{QDeadlineTimer::Forever};
        bool isBlocked = false;
    };
    void forgetOld();

    QHash<QString, Record> m_records;
};
