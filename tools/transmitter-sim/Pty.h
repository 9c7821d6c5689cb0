// The virtual serial port: a pseudo-terminal whose master side the simulator
// serves and whose slave side the tool opens through the link COM<n>.
#pragma once

#include <string>

#include "Options.h"

namespace Sim {

// Line settings as the tool applied them to the terminal.
struct LineSettings {
    bool known = false;  // false when the terminal could not be asked
    unsigned baud = 0;   // bits per second, as set (standard or arbitrary rate)
    char parity = 'n';   // n, o, e, or m for mark/space parity, as read back
    int dataBits = 8;
    // Linux pseudo-terminals drop PARENB (and force CS8) whatever the tool
    // asks; only PARODD survives. There, even parity reads as none, and the
    // two cannot be told apart: odd parity is still seen.
    bool parityKept = true;

    bool Matches(int baudRate, char expectedParity) const;
    std::string ToString() const;  // e.g. "9600 n 8"
};

// Reads the settings of a terminal. Linux: the rate through TCGETS2, so that a
// rate set with BOTHER reads back exactly.
LineSettings ReadLineSettings(int fd);

class VirtualPort {
  public:
    VirtualPort() = default;
    ~VirtualPort();
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;

    // Creates the terminal, sets its slave side raw at the configured rate and
    // parity, keeps one slave descriptor open (so the tool closing its side
    // does not hang up the master) and publishes the link. All or nothing.
    bool Open(const Config& config, std::string& error);
    // Removes the link if it still points to this terminal, closes both sides.
    void Close();

    int masterFd() const { return master_; }
    const std::string& devicePath() const { return device_; }
    const std::string& linkPath() const { return link_; }
    LineSettings CurrentLineSettings() const;
    // Drops what the tool has not read yet, as its own purge would.
    void DiscardInput() const;

  private:
    bool Publish(const std::string& dir, const std::string& name, std::string& error);

    bool parityKept_ = true;
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::string link_;
};

}  // namespace Sim
