/*
 * Checks the query of a map request and has a child process draw the map, gathering the PNG from
 * its standard output. draw() answers from the kept map, joins the running child or has start()
 * launch one; the child's signals bring every run to finish(), which answers all who wait. m_child
 * is also the state: null means nothing is being drawn, and m_childKey, m_output and m_timedOut
 * belong to its one run.
 */
#include "network/web/maprenderer.h"

#include "logging/logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include <cmath>

namespace {

const QByteArray kPngSignature = "\x89PNG\r\n\x1a\n";

} // namespace

MapRenderer::MapRenderer(QObject *parent)
    : QObject(parent)
    , m_program(QCoreApplication::applicationFilePath())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kMapTimeout);
    // Only marks and kills: the kill brings finished(), so that the waiters are answered in one
    // place.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_child->kill();
    });
}

MapRenderer::~MapRenderer()
{
    if (m_child) {
        // Nobody is answered from here on: the child just ends (and goes
        // with this, its parent).
        m_child->disconnect(this);
        // After the disconnect, since waitForFinished() may emit finished(), which would run
        // finish() and the waiters during destruction.
        m_child->kill();
        m_child->waitForFinished();
    }
}

void MapRenderer::setProgram(const QString &path)
{
    m_program = path;
}

// `key` is written only once every check has passed; its locators and minute are left to the
// caller.
QString MapRenderer::readQuery(const QUrlQuery &query, Key *key)
{
    const QStringList sizes = query.allQueryItemValues(QStringLiteral("size"));
    const QStringList units = query.allQueryItemValues(QStringLiteral("units"));
    const QStringList scales = query.allQueryItemValues(QStringLiteral("scale"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // A missing, repeated or malformed size becomes 0, which the range check refuses.
    const int sizePx =
        sizes.size() == 1 && digits.match(sizes.front()).hasMatch() ? sizes.front().toInt() : 0;
    if (sizePx < kMapSmallestPx || sizePx > kMapLargestPx)
        return QStringLiteral("The size must be %1 to %2 pixels.")
            .arg(kMapSmallestPx)
            .arg(kMapLargestPx);
    if (units.size() > 1
        || (units.size() == 1 && units.front() != QLatin1String("km")
            && units.front() != QLatin1String("mi")))
        return QStringLiteral("The units must be km or mi.");
    static const QRegularExpression scaleForm(QStringLiteral("^[1-4](\\.[0-9]{1,2})?$"));
    // Whole hundredths, so that keys compare exactly: "1.5" and "1.50" both give 150. Rounded
    // because 1.15 * 100 falls just below 115 in binary.
    const int scalePercent = scales.isEmpty() ? 100
                             : scales.size() == 1 && scaleForm.match(scales.front()).hasMatch()
                                 ? int(std::lround(scales.front().toDouble() * 100))
                                 : 0;
    // 4.99 fits the form but is refused here as 499. At scale 1.5, 150 pixels pass (15000 against
    // 15000) and 149 do not.
    if (scalePercent < 100 || scalePercent > kMapLargestScale * 100
        || sizePx * 100 < kMapSmallestPx * scalePercent)
        return QStringLiteral("The scale must be 1 to %1, and leave at least %2 pixels.")
            .arg(kMapLargestScale)
            .arg(kMapSmallestPx);
    key->sizePx = sizePx;
    key->units = units.isEmpty() ? QStringLiteral("mi") : units.front();
    key->scalePercent = scalePercent;
    return {};
}

bool MapRenderer::draw(const Key &key, Done done)
{
    // Before the first map m_keptKey is a default Key; the second test keeps such a key from
    // matching it.
    if (key == m_keptKey && !m_kept.isEmpty()) {
        done(m_kept, {});
        return true;
    }
    if (m_child && !(key == m_childKey))
        return false;
    // Before start(), which may already report a failure to start: finish() must find this waiter.
    m_waiters.append(std::move(done));
    if (!m_child)
        start(key);
    return true;
}

void MapRenderer::start(const Key &key)
{
    m_childKey = key;
    m_output.clear();
    m_timedOut = false;
    m_child = new QProcess(this);
    QProcess *child = m_child;
    // Options first, then the locators after "--": nothing in them is ever
    // read as an option. The night shaded is that of the key's minute.
    const QString minute = QDateTime::fromSecsSinceEpoch(key.minute * 60, Qt::UTC)
                               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    QStringList arguments{QStringLiteral("--map"), QStringLiteral("--size"),
                          QString::number(key.sizePx)};
    if (key.scalePercent != 100)
        arguments << QStringLiteral("--scale") << QString::number(key.scalePercent / 100.0);
    arguments << QStringLiteral("--units") << key.units << QStringLiteral("--time") << minute
              << QStringLiteral("--output") << QStringLiteral("-") << QStringLiteral("--")
              << key.from << key.to;
    child->setProgram(m_program);
    child->setArguments(arguments);
    child->setStandardInputFile(QProcess::nullDevice());
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(child, &QProcess::readyReadStandardOutput, this, [this, child] {
        m_output += child->readAllStandardOutput();
        if (m_output.size() > kMaxMapBytes)
            child->kill();
    });
    connect(child, &QProcess::finished, this,
            [this, child](int exitCode, QProcess::ExitStatus status) {
                // Output may still be unread when the child ends; it counts towards the size and
                // signature.
                m_output += child->readAllStandardOutput();
                finish(status == QProcess::NormalExit && exitCode == 0
                       && m_output.size() <= kMaxMapBytes && m_output.startsWith(kPngSignature));
            });
    connect(child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError failure) {
        // Other errors, a kill among them, are left to finished(); a failed start never brings
        // one.
        if (failure == QProcess::FailedToStart)
            finish(false);
    });
    m_timer.start();
    child->start();
}

void MapRenderer::finish(bool drawn)
{
    if (!m_child)
        return;
    m_timer.stop();
    m_child->disconnect(this);
    // Not deleted at once: this runs inside one of the child's own signals.
    m_child->deleteLater();
    m_child = nullptr;
    if (drawn) {
        m_keptKey = m_childKey;
        m_kept = std::exchange(m_output, {});
    } else {
        qCWarning(lcWeb).noquote().nospace()
            << "web: the map of " << m_childKey.sizePx << " pixels from " << m_childKey.from
            << " to " << m_childKey.to
            << (m_timedOut ? " took too long; stopped" : " could not be drawn");
        m_output.clear();
    }
    const QByteArray png = drawn ? m_kept : QByteArray();
    const QString why = drawn        ? QString()
                        : m_timedOut ? QStringLiteral("Drawing the map took too long.")
                                     : QStringLiteral("The map could not be drawn.");
    // The list is emptied first, so that a waiter calling draw() again joins a new one.
    for (const Done &waiter : std::exchange(m_waiters, {}))
        waiter(png, why);
}
