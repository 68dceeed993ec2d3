#pragma once
// The connection check of the settings page: the open account's server range authenticated again
// and its live folders fetched afresh, beside a lookup of this computer's public addresses and
// network operator; and the report of that check the subscriber may send to the panel.

#include <chrono>
#include <string>

#include "core/base/context.hpp"
#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

class Session;
struct NetworkProbe;

inline constexpr std::string_view kDiagnosticSuccess = "Accès réussi depuis cet ordinateur";
inline constexpr std::string_view kDiagnosticCanceled =
    "Diagnostic annulé. Relancez-le depuis le compte actuel.";
inline constexpr std::string_view kDiagnosticTimedOut = "Le serveur n’a pas répondu dans le délai prévu.";
inline constexpr std::chrono::seconds kDiagnosticBound{25};

// Runs the check within `bound` of `context` (which should also end with the session). A failed
// server test is part of the result, and so is running out of time; throws kDiagnosticCanceled
// when `context` or the session ended first. `probe` may be null: the network fields then stay empty.
Value RunDiagnostic(const Context& context, Session& session, const Profile& profile,
                    const NetworkProbe* probe, const std::string& platform,
                    Clock::duration bound = kDiagnosticBound);

// The panel's keys for a diagnostic result, texts cut to their first characters (never inside one).
Value DiagnosticReport(const Value& result);

}  // namespace vornex
