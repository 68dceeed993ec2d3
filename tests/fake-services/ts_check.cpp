/*
 * Walks a transport stream in steps of 188 bytes and gathers into one report what the tests judge:
 * lost sync, continuity jumps, PCRs and the PTS of each PID. The only parsing state carried from
 * packet to packet is the last counter of each PID.
 */
#include "ts_check.hpp"

namespace fake_test {

TsReport inspect(std::string_view bytes) {
    TsReport report;
    std::map<int, int> counters;
    for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        if (p[0] != 0x47) {
            report.syncLost = true;
            break;
        }
        ++report.packets;
        int pid = ((p[1] & 0x1F) << 8) | p[2];
        int control = (p[3] >> 4) & 3;
        int counter = p[3] & 0x0F;
        std::size_t payload = 4;
        if (control & 2) {
            // A PCR needs the flags byte and six more, hence a length of at least 7. Its 90 kHz
            // base times 300 plus the 9-bit extension gives 27 MHz.
            if (p[4] >= 7 && (p[5] & 0x10)) {
                std::uint64_t base =
                    (std::uint64_t(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
                report.pcrs.push_back(base * 300 + (((p[10] & 1) << 8) | p[11]));
            }
            payload += 1 + p[4];
        }
        if (pid != 0x1FFF) {
            auto previous = counters.find(pid);
            if (previous != counters.end()) {
                // The counter advances only on packets with payload, modulo 16: after 15 comes 0,
                // while a packet without payload repeats the last value.
                int expected = (control & 1) ? (previous->second + 1) & 15 : previous->second;
                if (counter != expected) ++report.counterErrors;
            }
            counters[pid] = counter;
        }
        bool unitStart = p[1] & 0x40;
        if (unitStart && (control & 1) && payload + 14 <= 188 && p[payload] == 0 && p[payload + 1] == 0 &&
            p[payload + 2] == 1 && (p[payload + 7] & 0x80)) {
            const unsigned char* f = p + payload + 9;
            std::uint64_t pts = (std::uint64_t((f[0] >> 1) & 7) << 30) | (f[1] << 22) | ((f[2] >> 1) << 15) |
                                (f[3] << 7) | (f[4] >> 1);
            report.pts[pid].push_back(pts);
        }
    }
    return report;
}

}  // namespace fake_test
