// The texts of the traffic history, in the language of Toolkit::Current().
// Translate (as written here without a translation): the causes, the origins,
// the form's lamp and reading tool tips, times and frames, and the exports as
// CSV and plain text. Nothing goes to disk unless a caller writes an export.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modbus/TrafficLog.h"

namespace Modbus {

// The cause as the operator reads it: "正常应答", "无应答", "应答不完整：收到 8 / 11
// 字节", "CRC 校验错误", "其他从站应答（地址 2）", "功能码或回显不符", "Modbus 异常
// 2：非法数据地址 (illegal data address)", "发送失败", "串口已关闭或设备已断开".
std::string CauseText(const TrafficEntry& record);
// The cause without its figures, as the counters name it: "应答不完整",
// "Modbus 异常", "其他从站应答", else as CauseText.
std::string CauseName(Outcome cause);
// A record's origin (its source text) in the operator's language.
std::string OriginText(std::string_view origin);

// The lamp's tool tip: the cause with the line settings,
// "无应答：地址 1，9600，无校验".
std::string LampToolTip(const TrafficEntry& record, std::string_view baud, std::string_view parity);

// The reading's tool tip: "最后一次成功读取：2026-12-22 08:01:02.345", or
// "尚未成功读取" before the first good read.
std::string ReadingToolTip(std::optional<std::chrono::system_clock::time_point> lastGood);

// Local time to the millisecond: "2026-12-22 08:01:02.345".
std::string LocalTimeText(std::chrono::system_clock::time_point time);
// The same as ISO 8601 with its offset from UTC, as the exports write it:
// "2026-12-22T08:01:02.345+08:00" ("2026-12-22T08:01:02+08:00" without the
// milliseconds).
std::string IsoLocalTimeText(std::chrono::system_clock::time_point time, bool milliseconds = true);

// The line settings of a record's exchange: "9600 无校验", "" when unknown.
std::string LineText(const TrafficEntry& record);

// Bytes as upper-case hex pairs with one blank between them: "01 03 00 02".
std::string HexText(std::span<const std::uint8_t> bytes);

// One CSV row per record: UTF-8 with a byte-order mark, a header row (in the
// language at the time of the export, as are causes and origins), fields
// quoted where they hold a comma, a quote or a line break, CR LF line ends.
std::string ToCsv(std::span<const TrafficEntry* const> records);
std::string ToCsv(const TrafficLog& log, std::span<const std::size_t> indices);
// The same as plain text, a line per record with its frames below, LF line ends.
std::string ToText(std::span<const TrafficEntry* const> records);
std::string ToText(const TrafficLog& log, std::span<const std::size_t> indices);
// One CSV field, for every CSV the program writes: quoted, its quotes doubled,
// when it holds a comma, a quote, a CR or an LF; else as it is.
std::string CsvField(std::string_view text);

}  // namespace Modbus
