// Pseudo-terminal pairs as serial ports for tests (POSIX only). The test keeps
// the master side and plays the device; the driver opens the slave side through
// a COM<n> link in a temporary port directory set as RS485_PORT_DIR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace TestSupport {

class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }
    // A slave descriptor the pair keeps open for its whole life: without it the
    // master reads EIO once the driver closes its side. Tests read the line
    // settings the driver applied through it.
    int slave() const { return slave_; }

    // Sends bytes to the driver's side; false when not all could be written
    // within a second.
    bool Send(std::span<const std::uint8_t> bytes);
    // Up to count bytes the driver sent, waiting at most timeoutMs in total.
    std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs);
    // Bytes waiting in the slave's input queue (sent, not yet read by the driver).
    std::size_t QueuedForDriver() const;
    // Waits until at least count bytes wait in the slave's input queue.
    bool WaitQueuedForDriver(std::size_t count, int timeoutMs) const;

    // Closes the device side, as a pulled adapter would.
    void CloseMaster();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string error_;
};

// A temporary port directory, set as RS485_PORT_DIR while it lives; the
// previous value of the variable is restored on destruction.
class PortDir {
  public:
    PortDir();
    ~PortDir();
    PortDir(const PortDir&) = delete;
    PortDir& operator=(const PortDir&) = delete;

    const std::string& path() const { return path_; }
    // Makes COM<number> a symbolic link to target.
    void Link(int number, const std::string& target);
    void Remove(int number);

  private:
    std::string path_;
    bool hadPrevious_ = false;
    std::string previous_;
};

}  // namespace TestSupport
