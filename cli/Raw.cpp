/*
 * Sends one frame typed as hex and reports the frame, its answer and what the answer means. The
 * frame is built twice from the same arguments: CheckRaw builds it to refuse bad input, and RunRaw
 * builds it again and uses it without a test, so CheckRaw must have passed first. Only an answer
 * with the outcome Answered is decoded; the other outcomes keep the link's failure and still show
 * the bytes.
 */
#include "cli/Raw.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"
#include "modbus/Codec.h"
#include "modbus/TrafficTexts.h"

namespace Cli {

using Json = nlohmann::ordered_json;

namespace {

// Joins the bytes of the tokens in order, so "01 03", "0103" and "0x0103" all give the same two
// bytes. Each token is taken as a copy because its prefix is erased.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::vector<std::string>& tokens,
                                                  std::string& error) {
    std::vector<std::uint8_t> bytes;
    for (std::string token : tokens) {
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
            token.erase(0, 2);
        // An odd number of digits is refused and not padded. A lone "0x" keeps its prefix, passes
        // this test and fails as hex digits below.
        if (token.empty() || token.size() % 2 != 0) {
            error = "\"" + token + "\" is not whole bytes of hex digits";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < token.size(); i += 2) {
            unsigned value = 0;
            const auto [end, code] =
                std::from_chars(token.data() + i, token.data() + i + 2, value, 16);
            // The end pointer matters as much as the error code: "1g" parses as 1 without an
            // error, but stops one character early.
            if (code != std::errc{} || end != token.data() + i + 2) {
                error = "\"" + token + "\" is not hex digits";
                return std::nullopt;
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
    }
    return bytes;
}

// Without --crc the bytes are taken as typed, and a CRC among them is not compared with the
// computed one.
std::optional<std::vector<std::uint8_t>> RawFrame(const CommandArgs& args, std::string& error) {
    auto frame = ParseHex(args.hex, error);
    if (!frame) return std::nullopt;
    if (args.crc) {
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        Modbus::Crc16(*frame, static_cast<std::int16_t>(frame->size()), lo, hi);
        // Modbus RTU sends the low byte of the CRC first, unlike the register words, which go high
        // byte first.
        frame->push_back(lo);
        frame->push_back(hi);
    }
    // The length is tested after the CRC is appended, so with --crc the user types 2 to 254 bytes.
    // Four is an address, a function code and the two CRC bytes.
    if (frame->size() < 4 || frame->size() > Modbus::kMaxFrameLength) {
        error = "a frame has 4 to 256 bytes, CRC included; this one has " +
                std::to_string(frame->size());
        return std::nullopt;
    }
    return frame;
}

}  // namespace

std::optional<Result> CheckRaw(const LineOptions& line, const CommandArgs& args) {
    (void)line;
    std::string error;
    if (!RawFrame(args, error))
        return Failure(kExitUsage, error,
                       "give the frame as hex bytes, e.g. raw --crc 01 03 00 02 00 03");
    return std::nullopt;
}

namespace {

// What an answer that passed its check says, for a person and for a script.
void Decode(std::span<const std::uint8_t> answer, Json& decoded, std::string& text) {
    // The fields are read at fixed positions, so the answer must be a whole frame, address first
    // and CRC last.
    const std::uint8_t function = answer[1];
    const auto word = [&](std::size_t at) {
        // The high byte comes first: 01 2C gives 1 * 256 + 44 = 300.
        return static_cast<int>((answer[at] << 8) | answer[at + 1]);
    };
    if (function == 3 || function == 4) {
        Json registers = Json::array();
        // The data starts after address, function and byte count, and the last two bytes are the
        // CRC. An answer of 11 bytes is read at 3, 5 and 7, which gives three registers; at 9 the
        // CRC begins and the loop ends.
        for (std::size_t at = 3; at + 1 < answer.size() - 2; at += 2)
            registers.push_back(Modbus::ToSigned16(word(at)));
        decoded["registers"] = registers;
        text = "registers:";
        for (const auto& r : registers) text += " " + r.dump();
    } else if (function == 6) {
        decoded["register"] = word(2);
        // The value is shown signed, so FF FF reads as -1, while the register number stays
        // unsigned.
        decoded["value"] = Modbus::ToSigned16(word(4));
        text = "wrote " + std::to_string(Modbus::ToSigned16(word(4))) + " to register " +
               std::to_string(word(2));
    } else if (function == 16) {
        decoded["start"] = word(2);
        decoded["quantity"] = word(4);
        text = "wrote " + std::to_string(word(4)) + " registers from register " +
               std::to_string(word(2));
    } else {
        // Other functions get a text only; the decoded object stays empty.
        text = "function " + std::to_string(function);
    }
}

}  // namespace

Result RunRaw(Session& session) {
    std::string error;
    const auto frame = *RawFrame(session.args, error);
    const auto report = session.link.Exchange(frame);
    // A failure supplies the error and exit status; the data and text set below are added to it
    // and do not replace these.
    Result result = report.ok() ? Result{} : session.link.FailureOf(report);
    Json data = Json::object();
    data["request"] = Modbus::HexText(frame);
    data["answer"] = Modbus::HexText(report.answer);
    data["outcome"] = std::string(Modbus::OutcomeName(report.outcome));
    data["description"] = Modbus::Describe(report);
    if (report.outcome == Modbus::Outcome::Exception) {
        data["exception_code"] = report.exceptionCode;
        data["exception"] = std::string(Modbus::ExceptionName(report.exceptionCode));
    }
    // Stays empty unless the answer is decoded, and the text then ends with the description alone.
    std::string decodedText;
    if (report.outcome == Modbus::Outcome::Answered) {
        Json decoded = Json::object();
        Decode(report.answer, decoded, decodedText);
        data["decoded"] = decoded;
    }
    data["exchange_us"] = report.lastByte.count();
    result.data = data;
    // The frames are the point of raw: shown even when the exchange failed.
    result.text = "tx " + Modbus::HexText(frame) + "\n" +
                  (report.answer.empty() ? "" : "rx " + Modbus::HexText(report.answer) + "\n") +
                  Modbus::Describe(report) + (decodedText.empty() ? "" : ": " + decodedText) + "\n";
    return result;
}

void DefineRaw(CLI::App& command, CommandArgs& args) {
    command
        .add_option("bytes", args.hex, "the frame as hex bytes: 01 03 00 02 00 03 or 010300020003")
        ->required();
    command.add_flag("--crc", args.crc, "append the CRC-16 to the frame");
}

}  // namespace Cli
