// Coverage-guided fuzz target for the UDP rotor packets: every input is
// read as an N1MM Logger+ packet and as a PstRotator-style packet.
//
// Beyond "no crash, no sanitizer report", every input must keep the
// properties below.

#include "network/rotorpacket.h"
#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Takes two separate parses of the same bytes, so a result that depends on anything but the
// datagram shows up as a difference. The rules here hold for both packet formats; size is the
// datagram's length in bytes.
void check(const vurn::RotorPacket &packet, const vurn::RotorPacket &again, qsizetype size)
{
    // The azimuth is compared with ==, so a NaN fails here for every kind of packet, not just a
    // turn.
    require(packet.kind == again.kind && packet.rotor == again.rotor
                && (packet.azimuthDeg == again.azimuthDeg) && packet.bothWays == again.bothWays
                && packet.band == again.band && packet.locator == again.locator,
            "the same datagram reads the same");
    require(!packet.bothWays || packet.kind == vurn::RotorPacket::Kind::Turn,
            "only a turn is both ways");
    require(packet.locator.isEmpty() || packet.kind == vurn::RotorPacket::Kind::TurnToLocator,
            "only a turn to a locator names one");
    // A datagram of exactly kMaxRotorDatagramBytes is still within the limit.
    if (size > vurn::kMaxRotorDatagramBytes)
        require(packet.kind == vurn::RotorPacket::Kind::Malformed,
                "an oversize datagram is malformed");
    if (packet.kind == vurn::RotorPacket::Kind::Turn) {
        // The finite test is needed because floor of infinity equals infinity and would pass as
        // whole.
        require(std::isfinite(packet.azimuthDeg)
                    && std::floor(packet.azimuthDeg) == packet.azimuthDeg,
                "a turn is to whole degrees");
        // North must read as 0: a turn to 360 fails.
        require(packet.azimuthDeg >= 0 && packet.azimuthDeg <= 359, "a turn is within 0..359");
        // -0.0 >= 0 is true, so the range check above lets it through; only the sign bit tells it
        // from 0.
        require(!std::signbit(packet.azimuthDeg), "a turn is never to -0");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Empty input is not skipped: it is parsed as an empty datagram.
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    check(vurn::ParseN1mmRotorPacket(datagram), vurn::ParseN1mmRotorPacket(datagram),
          datagram.size());
    const vurn::RotorPacket pst = vurn::ParsePstRotorPacket(datagram);
    check(pst, vurn::ParsePstRotorPacket(datagram), datagram.size());
    // Stricter than check(), which lets a turn be both ways.
    require(pst.rotor.isEmpty() && pst.band.isEmpty() && !pst.bothWays,
            "a PST packet names no rotor or band, and is never both ways");
    return 0;
}
