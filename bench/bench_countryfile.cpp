// The country file as --bearing and the window use it: the time to parse
// Debian's cty.dat (once per program), and the time to place one call
// afterwards, over calls of every form lookup() reads.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "station/countryfile.h"

#include "stats.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

constexpr int kParses = 20;
constexpr int kLookupRounds = 200;
// The goal for placing one call.
constexpr double kLookupTargetMs = 1.0;

const QStringList kCalls = {QStringLiteral("W1AW"),     QStringLiteral("AD1C"),
                            QStringLiteral("EA6ABC"),   QStringLiteral("DL1ABC/P"),
                            QStringLiteral("DL/W1ABC"), QStringLiteral("W1ABC/VE3"),
                            QStringLiteral("UA9ABC/3"), QStringLiteral("JA1ABC"),
                            QStringLiteral("K1ABC/MM"), QStringLiteral("9M6/LA6VM"),
                            QStringLiteral("VK2ABC"),   QStringLiteral("Q1ABC")};

} // namespace

int main()
{
    QFile file(kDefaultCountryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(kDefaultCountryFile));
        return 1;
    }
    const QByteArray text = file.readAll();

    std::vector<double> parseMs;
    for (int i = 0; i < kParses; ++i) {
        QElapsedTimer timer;
        timer.start();
        const CountryFile parsed = CountryFile::fromText(text);
        parseMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!parsed.isValid())
            return 1;
    }

    const CountryFile parsed = CountryFile::fromText(text);
    std::vector<double> lookupMs;
    int placed = 0;
    for (int round = 0; round < kLookupRounds; ++round) {
        for (const QString &call : kCalls) {
            QElapsedTimer timer;
            timer.start();
            placed += parsed.lookup(call).has_value() ? 1 : 0;
            lookupMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    std::printf(
        "| Country file parse, Debian's cty.dat | median %.1f ms | %d parses of %lld bytes, "
        "%lld entities; once per program |\n",
        median(parseMs), kParses, static_cast<long long>(text.size()),
        static_cast<long long>(parsed.entityCount()));
    const double p99 = percentile(lookupMs, 0.99);
    std::printf("| Call placed in its entity | median %.4f ms, p99 %.4f ms | %zu lookups of %lld "
                "calls of every form (%d placed); target p99 under %.0f ms (%s) |\n",
                median(lookupMs), p99, lookupMs.size(), static_cast<long long>(kCalls.size()),
                placed, kLookupTargetMs, p99 < kLookupTargetMs ? "met" : "not met");
    return 0;
}
