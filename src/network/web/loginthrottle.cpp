#include "network/web/loginthrottle.h"

bool LoginThrottle::blocked(const QString &address) const
{
    const auto record = m_records.constFind(address);
    return record != m_records.cend() && record->isBlocked && !record->blockedUntil.hasExpired();
}

void LoginThrottle::fail(const QString &address)
{
    if (!m_records.contains(address) && m_records.size() >= kMaxAddresses)
        forgetOld();
    Record &record = m_records[address];
    record.failures.removeIf([](const QDeadlineTimer &failure) { return failure.hasExpired(); });
    record.failures.append(QDeadlineTimer(kWindow));
    if (record.failures.size() >= kMaxFailures) {
        record.isBlocked = true;
        record.blockedUntil = QDeadlineTimer(kBlock);
        record.failures.clear();
    }
}

void LoginThrottle::forgetOld()
{
    m_records.removeIf([](const auto &entry) {
        const Record &record = entry.value();
        const bool stillBlocked = record.isBlocked && !record.blockedUntil.hasExpired();
        const bool recentFailure = !record.failures.isEmpty() && !record.failures.last().hasExpired();
        return !stillBlocked && !recentFailure;
    });
    // Everyone is recent: the flood forgets itself rather than grow.
    if (m_records.size() >= kMaxAddresses)
        m_records.clear();
}
