/*
 * Looks up the words for exchange outcomes and Modbus exception codes, and folds the codec's
 * verdicts into outcomes. Outcomes are found by position, which the compile-time checks here
 * support, while exception codes have gaps and are found by search. The name functions go through
 * the row lookups, so an unknown value gets fallback words.
 */
#include "modbus/Outcome.h"

#include <algorithm>

namespace Modbus {
namespace {

constexpr bool InOrder() {
    for (std::size_t i = 0; i < kOutcomes.size(); ++i)
        if (static_cast<std::size_t>(kOutcomes[i].outcome) != i) return false;
    return true;
}
static_assert(InOrder(), "kOutcomes follows the enumeration");
// Ties the count to the last enumerator: Echoed is 11, so the table has 12 rows. An enumerator
// added at the end must replace Echoed here.
static_assert(static_cast<std::size_t>(Outcome::Echoed) + 1 == kOutcomeCount);

constexpr ExceptionWords kUnknownException{0, "unknown exception", "未知异常"};

}  // namespace

const OutcomeWords* WordsOf(Outcome outcome) {
    const auto index = static_cast<std::size_t>(outcome);
    return index < kOutcomes.size() ? &kOutcomes[index] : nullptr;
}

std::string_view OutcomeName(Outcome outcome) {
    const OutcomeWords* words = WordsOf(outcome);
    return words ? words->name : "unknown";
}

Outcome OutcomeOf(ResponseStatus status) {
    switch (status) {
        case ResponseStatus::Ok:
            return Outcome::Answered;
        case ResponseStatus::Short:
            return Outcome::ShortAnswer;
        case ResponseStatus::BadCrc:
            return Outcome::BadCrc;
        case ResponseStatus::WrongSlave:
            return Outcome::OtherSlave;
        case ResponseStatus::Exception:
            return Outcome::Exception;
        // With no default label, a compiler that warns about unhandled enumerators can point out a
        // new status.
        case ResponseStatus::WrongFunction:
        case ResponseStatus::BadByteCount:
        case ResponseStatus::BadEcho:
        case ResponseStatus::BadRequest:
            break;
    }
    return Outcome::WrongFunction;
}

const ExceptionWords& ExceptionWordsOf(std::uint8_t code) {
    const auto row = std::find_if(kExceptions.begin(), kExceptions.end(),
                                  [code](const ExceptionWords& w) { return w.code == code; });
    // Code 7, for one, has no row. Both results are static objects, so the reference stays valid.
    return row == kExceptions.end() ? kUnknownException : *row;
}

std::string_view ExceptionName(std::uint8_t code) { return ExceptionWordsOf(code).name; }

std::string_view ExceptionNameZh(std::uint8_t code) { return ExceptionWordsOf(code).source; }

}  // namespace Modbus
