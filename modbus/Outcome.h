// The vocabulary of an exchange's outcome, shared by the window, the history,
// the search and the command-line tool: one table of the outcomes with their
// stable short names and their texts, one of the standard exception codes
// with their names.
//
// Three verdicts lead to an Outcome: the codec's ResponseStatus (what is wrong
// with an answer, Codec.h), HartDll::TransactStatus (why the window's
// exchange ended, Transaction.h), and Modbus::Exchange's own reading of the
// line (MasterExchange.h). What is shown, counted or told to a script is the
// Outcome.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "modbus/Codec.h"

namespace Modbus {

enum class Outcome : std::uint8_t {
    Answered,       // a complete answer that passed the check against the request
    Sent,           // a broadcast (address 0) went out; no answer is expected
    NoAnswer,       // not one byte came within the total time-out
    ShortAnswer,    // the answer stopped before it was complete
    BadCrc,         // complete by its length, but its CRC-16 is wrong
    OtherSlave,     // answered by another slave address
    WrongFunction,  // another function code, or a byte count or echo that does not fit
    Exception,      // a Modbus exception answer; see ExchangeReport::exceptionCode
    SendFailed,     // the request did not go out in full
    PortClosed,     // no port open, or the device went away during the exchange
    BadEcho,        // echo expected: the request's echo did not come, or not as sent
    Echoed,         // no echo expected, yet what came is the request's own echo
};

inline constexpr std::size_t kOutcomeCount = 12;

struct OutcomeWords {
    Outcome outcome;
    std::string_view name;     // stable, for scripts: "no-answer"
    std::string_view source;   // the operator's name, a source text to translate: "无应答"
    std::string_view english;  // the command line's words: "no answer"
};

// In the order of the enumeration: kOutcomes[i].outcome is Outcome(i).
inline constexpr std::array<OutcomeWords, kOutcomeCount> kOutcomes = {{
    {Outcome::Answered, "answered", "正常应答", "answered"},
    {Outcome::Sent, "sent", "已发送（广播，无应答）", "sent (broadcast, no answer expected)"},
    {Outcome::NoAnswer, "no-answer", "无应答", "no answer"},
    {Outcome::ShortAnswer, "short-answer", "应答不完整", "short answer"},
    {Outcome::BadCrc, "bad-crc", "CRC 校验错误", "answer with a wrong CRC"},
    {Outcome::OtherSlave, "other-slave", "其他从站应答", "answer from another slave"},
    {Outcome::WrongFunction, "wrong-function", "功能码或回显不符",
     "answer with a wrong function code, byte count or echo"},
    {Outcome::Exception, "exception", "Modbus 异常", "Modbus exception"},
    {Outcome::SendFailed, "send-failed", "发送失败", "the request could not be sent"},
    {Outcome::PortClosed, "port-closed", "串口已关闭或设备已断开",
     "the port is closed or the device went away"},
    {Outcome::BadEcho, "bad-echo", "回波缺失或不符", "the request's echo was missing or different"},
    {Outcome::Echoed, "echoed", "收到的是请求的回波（请开启回波消除）",
     "the request's own echo came back (turn echo removal on)"},
}};

// The row of an outcome; nullptr for a value outside the enumeration.
const OutcomeWords* WordsOf(Outcome outcome);

// Stable short names ("answered", "no-answer", ...), for scripts.
std::string_view OutcomeName(Outcome outcome);

// The outcome the codec's verdict on a received answer stands for: Short is a
// short answer, WrongSlave another slave's, a wrong byte count, echo or
// request a wrong function.
Outcome OutcomeOf(ResponseStatus status);

struct ExceptionWords {
    std::uint8_t code;
    std::string_view name;    // the standard's own: "illegal data address"
    std::string_view source;  // the operator's, a source text to translate: "非法数据地址"
};

// The exception codes the standard defines.
inline constexpr std::array<ExceptionWords, 9> kExceptions = {{
    {1, "illegal function", "非法功能"},
    {2, "illegal data address", "非法数据地址"},
    {3, "illegal data value", "非法数据值"},
    {4, "server device failure", "从站设备故障"},
    {5, "acknowledge", "确认"},
    {6, "server device busy", "从站设备忙"},
    {8, "memory parity error", "存储奇偶性差错"},
    {10, "gateway path unavailable", "网关路径不可用"},
    {11, "gateway target device failed to respond", "网关目标设备无响应"},
}};

// The row of a code; for a code the standard does not define, "unknown
// exception" / "未知异常".
const ExceptionWords& ExceptionWordsOf(std::uint8_t code);

// The standard's name of an exception code ("illegal data address").
std::string_view ExceptionName(std::uint8_t code);

// The Chinese name of an exception code ("非法数据地址"). Untranslated: a source text.
std::string_view ExceptionNameZh(std::uint8_t code);

}  // namespace Modbus
