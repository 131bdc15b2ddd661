/*
 * Maps a packet's rotor name and band to an index in the station's rotor list, and a rotor back to
 * its reported name. The functions keep no state, and the order of the checks decides which rotor
 * wins.
 */
#include "network/rotorchoice.h"

#include "network/rotctlprotocol.h"

#include <algorithm>

namespace vurn {

namespace {

std::optional<double> bandNumber(const QString &band)
{
    double value = 0.0;
    // A named copy, since the view passed to ParseDecimal points into its bytes.
    const QByteArray bytes = band.trimmed().toLatin1();
    if (!ParseDecimal(std::string_view(bytes.constData(), std::size_t(bytes.size())), value))
        return std::nullopt;
    return value;
}

} // namespace

bool SameBand(const QString &one, const QString &other)
{
    const std::optional<double> a = bandNumber(one);
    const std::optional<double> b = bandNumber(other);
    // "21.0" and "21" both parse to 21 and match; "20m" is no number, so it is compared as text,
    // case included.
    if (a && b)
        return *a == *b;
    return one.trimmed() == other.trimmed();
}

std::optional<int> ChooseN1mmRotor(const QString &rotor, const QString &band,
                                   const QList<StationAccess::RotorState> &rotors,
                                   const QString &alias)
{
    if (rotors.size() == 1 && !rotors.front().ownName && rotors.front().bands.isEmpty()
        && alias.isEmpty())
        return 0;
    for (int index = 0; index < rotors.size(); ++index) {
        if (rotors[index].name == rotor)
            return index;
    }
    // Runs after the name loop, so a rotor whose name equals the alias wins over the first rotor.
    if (!rotors.isEmpty() && !alias.isEmpty() && rotor == alias)
        return 0;
    // Without this, a blank band would match a blank entry in a rotor's bands, as equal texts.
    if (band.trimmed().isEmpty())
        return std::nullopt;
    for (int index = 0; index < rotors.size(); ++index) {
        const QStringList &bands = rotors[index].bands;
        if (std::any_of(bands.begin(), bands.end(),
                        [&band](const QString &own) { return SameBand(own, band); }))
            return index;
    }
    return std::nullopt;
}

QString N1mmRotorName(int index, const StationAccess::RotorState &state, const QString &alias)
{
    return index == 0 && !state.ownName && !alias.isEmpty() ? alias : state.name;
}

} // namespace vurn
