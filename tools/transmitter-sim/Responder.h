// The Modbus RTU slave of libmodbus, fed through pipes: libmodbus frames the
// requests, checks their CRC and layout, filters other slaves and builds the
// answers; the simulator keeps the line itself, so that it can log raw bytes,
// pace the answer and mangle it in the fault modes.
#pragma once

#include <modbus/modbus.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Sim {

class Responder {
  public:
    struct Frame {
        std::vector<std::uint8_t> bytes;  // the line bytes libmodbus took for it
        std::vector<std::uint8_t> req;    // the request as libmodbus returned it (rc > 0)
        int rc = -1;    // modbus_receive: > 0 request, 0 another slave, -1 rejected
        int error = 0;  // errno when rc < 0
    };

    Responder() = default;
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    bool Init(int slave, std::string& error);
    bool SetSlave(int slave);  // libmodbus takes 0..247

    // Hands one burst of line bytes to libmodbus; returns the frames it made
    // of them, in order.
    std::vector<Frame> Receive(std::span<const std::uint8_t> burst);

    // The answer modbus_reply builds (empty when libmodbus sends none).
    std::vector<std::uint8_t> Reply(const Frame& frame, modbus_mapping_t* mapping);
    // An exception answer: libmodbus's for its codes, hand-made for others.
    std::vector<std::uint8_t> ReplyException(const Frame& frame, int code);

  private:
    std::vector<std::uint8_t> TakeReplyBytes();
    void ForgetIgnoredConfirmation();

    modbus_t* ctx_ = nullptr;
    int feed_[2] = {-1, -1};   // line bytes -> libmodbus
    int reply_[2] = {-1, -1};  // libmodbus's answer -> simulator
    int empty_[2] = {-1, -1};  // its write end closed: reads end at once
};

}  // namespace Sim
