// The device search: finds transmitters on a line whose address, baud rate or
// parity nobody knows, by probing addresses x rates x parities with a read of
// the communication-settings registers (function 3, registers 0 and 1).
//
// Each probe waits as long as the wire needs, no longer: the request and the
// expected answer at that rate, the silence between them, plus a turnaround
// margin, and it ends the
// moment a complete answer (or exception answer) is in. Likely settings go
// first (the current ones, then 9600 without parity, then the rest by how
// common they are), and garbled answers at one setting move that rate's other
// parities and its neighbouring rates forward.
//
// A late answer is never taken for the next probe's:
//  - every exchange purges what has already arrived before it sends;
//  - after anything but silence or a clean answer the line is drained until
//    it has been quiet for a few character times, so the rest of a stray
//    frame cannot run into the next probe;
//  - an answer counts only when it is complete, its CRC fits, and it carries
//    the probed address, function 3 (or 0x83) and the byte count asked for.
//    Consecutive probes at one setting go to different addresses, and when
//    the address repeats (one address over several settings, a second try)
//    the quantity read alternates between 2 and 1 registers, so the byte
//    count differs too; across a change of settings a late answer arrives at
//    the wrong rate or parity and fails its CRC.
//  - a well-formed answer from an address probed earlier at this setting is
//    a late answer: it is credited to nobody; that address is probed again
//    with a wait that covers its lateness, and so is the address whose probe
//    it spoiled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commission/SearchLine.h"

namespace Commission {

struct SearchOptions {
    std::vector<int> addresses;          // 1..255; empty: 1..247
    std::vector<std::uint32_t> bauds;    // empty: all of kBaudRates
    std::vector<Parity> parities;        // empty: all three
    std::optional<LineSetting> current;  // tried first (the form's settings)
    int currentAddress = 0;              // tried first at every setting; 0: none
    // Time allowed between the request's last byte and the answer's first,
    // and for the adapter to deliver it (USB adapters deliver in bursts).
    std::chrono::milliseconds margin{20};
    std::size_t stopAfter = 0;  // end after this many devices found; 0: search all
};

struct Found {
    int address = 0;
    LineSetting setting;
    bool exception = false;  // it answered with an exception: it is there
    std::uint8_t exceptionCode = 0;
    std::vector<std::int16_t> registers;             // registers 0.. as read (address, baud index)
    std::chrono::steady_clock::time_point answerAt;  // its answer's last byte
};

// Garbled answers twice at one address and setting: two devices at one
// address, or a device that talks at another setting than it listens.
struct Collision {
    int address = 0;
    LineSetting setting;
};

struct Progress {
    std::size_t done = 0;  // combinations of address and setting probed (or skipped)
    std::size_t total = 0;
    std::chrono::milliseconds left{0};  // estimate
    LineSetting setting;                // being probed
};

struct SearchCallbacks {
    std::function<void(const Progress&)> progress;  // after every probe
    std::function<void(const Found&)> found;        // as soon as one answered
};

struct SearchSummary {
    std::vector<Found> found;
    std::vector<Collision> collisions;
    std::vector<LineSetting> refused;  // settings the port would not take
    std::size_t probes = 0;            // exchanges sent, second tries included
    std::size_t garbled = 0;           // answers that were no frame of the probe's
    std::size_t lateAnswers = 0;       // well-formed answers of an earlier probe
    // Probes whose echo did not fit the line's echo setting (Outcome::BadEcho,
    // Outcome::Echoed): the adapter echoes and the setting is off, or not, or
    // (on a line that had echoed) a late or broken echo, tried again.
    std::size_t echoFailures = 0;
    bool cancelled = false;
    bool lineLost = false;  // the port went away: the search stopped
    std::chrono::milliseconds elapsed{0};
};

// The wait of one probe: request, the silence that ends it, and expected
// answer on the wire, plus the margin.
std::chrono::microseconds ProbeWait(const LineSetting& setting, int quantity,
                                    std::chrono::milliseconds margin);

// The settings in the order the search tries them (see the top of this file).
std::vector<LineSetting> SettingOrder(const SearchOptions& options);

// Runs the search on the calling thread; callbacks are called on it too. It
// ends when everything was probed, stopAfter devices were found, the line was
// lost, or *cancel became true: the line is given the flag (WatchCancel), so
// that a wait under way, for an answer however late or for a line that does
// not fall quiet, ends within Modbus::kCancelCheckMs; after it nothing is sent,
// drained or read. An answer complete when the cancel came still counts.
SearchSummary Search(SearchLine& line, const SearchOptions& options,
                     const SearchCallbacks& callbacks = {},
                     const std::atomic<bool>* cancel = nullptr);

// Lists as a person types them. Addresses: "1-10,17" (1..255); rates:
// "9600,19200" (of kBaudRates); parities: "none,odd,even" (also n, o, e).
// nullopt and why in error when an item does not fit; the result is sorted
// and without repeats (rates and parities in list order).
std::optional<std::vector<int>> ParseAddresses(std::string_view text, std::string& error);
std::optional<std::vector<std::uint32_t>> ParseBauds(std::string_view text, std::string& error);
std::optional<std::vector<Parity>> ParseParities(std::string_view text, std::string& error);
std::optional<Parity> ParseParity(std::string_view text);

}  // namespace Commission
