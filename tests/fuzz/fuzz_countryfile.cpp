// Coverage-guided fuzz target for the AD1C country file: every input is
// read as a whole file, and calls are looked up in what it gives.
//
// Beyond "no crash, no sanitizer report", every input must keep the
// properties below.

#include "station/countryfile.h"
#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Calls of every form lookup() reads.
const char *const kCalls[] = {"K1ABC",     "AD1C",     "W1ABC/P",   "W1ABC/4", "DL/W1ABC",
                              "W1ABC/VE3", "K1ABC/MM", "G4ABC/QRP", "T",       "=K",
                              "A/B/C",     "K//P",     "9M6/LA6VM"};

// The characters of the input's first line that may start a call.
constexpr qsizetype kLongestFuzzedCall = 16;

void checkAnswer(const CountryFile &file, const QString &call)
{
    QString why;
    const std::optional<CallEntity> found = file.lookup(call, &why);
    require(found.has_value() == why.isEmpty(), "a call is placed, or the reason why not is given");
    if (!found)
        return;
    require(file.isValid(), "a damaged file places no call");
    require(!found->name.isEmpty() && !found->primaryPrefix.isEmpty() && !found->matched.isEmpty(),
            "an entity has a name, a prefix and the entry that matched");
    require(std::isfinite(found->latitudeDeg) && std::abs(found->latitudeDeg) <= 90.0
                && std::isfinite(found->longitudeDeg) && std::abs(found->longitudeDeg) <= 180.0,
            "the point is on the earth");
    require(found->cqZone >= 1 && found->cqZone <= 40 && found->ituZone >= 1
                && found->ituZone <= 90,
            "the zones are real");
    require(found->continent.size() == 2, "the continent is two letters");
    const std::optional<CallEntity> again = file.lookup(call);
    require(again && again->name == found->name && again->matched == found->matched,
            "the same call is placed the same way");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const CountryFile file = CountryFile::fromText(text);
    if (file.isValid()) {
        require(file.errorLine() == 0 && file.entityCount() > 0,
                "a file read whole names entities");
    } else {
        require(file.entityCount() == 0, "a damaged file is rejected whole");
        require(file.errorLine() >= 1 && file.errorLine() <= text.count('\n') + 1,
                "the damage is on a line of the file");
        require(file.errorString().startsWith(QStringLiteral("line %1: ").arg(file.errorLine())),
                "the report names the line");
    }
    for (const char *call : kCalls)
        checkAnswer(file, QString::fromLatin1(call));
    const qsizetype firstLine = text.indexOf('\n');
    checkAnswer(file, QString::fromLatin1(text.first(
                          qMin(firstLine < 0 ? text.size() : firstLine, kLongestFuzzedCall))));
    return 0;
}
