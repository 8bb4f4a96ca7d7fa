/*
 * Applies the state rules of the Pi controls to a PiPageState. Each begin_ function changes the
 * state at the click and tells the caller whether the host call should go out. The matching
 * _replied or _failed function then applies the answer to whatever state it finds. A start is tied
 * to the token held in Starting, so start_is_current drops replies of an older attempt. Stop,
 * abort and send act only from Ready; the idle and abort_requested flags inside Ready are cleared
 * by replies, by failures or by the stream's agent_settled event.
 */
#include "components/workspace/pi_controls.hpp"

#include <utility>

#include "components/workspace/start_path.hpp"
#include "components/workspace/stream_admission.hpp"
#include "components/workspace/workspace_rules.hpp"
#include "components/workspace/workspace_texts.hpp"
#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::workspace {

using app::PiRunState;
using app::StreamEntryKind;
using app::StreamGuard;

std::optional<StartAttempt> begin_start(PiPageState& state, bool desktop_bridge,
                                        std::string_view path_text, bool trusted) {
  if (!desktop_bridge || !state.run_state().is<PiRunState::Stopped>()) return std::nullopt;
  // The token is derived from the last stored token and stored back before the state names it, so
  // the next click derives its token from this one.
  const std::uint64_t token = app::next_start_token(state.last_start_token());
  state.set_last_start_token(token);
  state.set_run_state(PiRunState::Starting{token});
  // With a fresh guard, the first item or the reply of this attempt fixes the epoch, and sequence
  // numbers start again at 1.
  state.set_guard(StreamGuard{});
  state.set_host_error(std::nullopt);
  return StartAttempt{token, std::string(trimmed_project_path(path_text)), trusted};
}

bool start_is_current(const PiPageState& state, std::uint64_t token) {
  const PiRunState run = state.run_state();
  const auto* starting = run.get_if<PiRunState::Starting>();
  return starting != nullptr && starting->token == token;
}

void start_failed(PiPageState& state, std::uint64_t token, std::string text) {
  if (!start_is_current(state, token)) return;
  state.set_run_state(PiRunState::Stopped{});
  state.set_host_error(std::move(text));
}

void start_replied(PiPageState& state, std::uint64_t token, std::string_view epoch) {
  if (!start_is_current(state, token)) return;
  // guard() returns a value, so an epoch adopted or a block set by offer_start_epoch takes effect
  // only when set_guard writes it back.
  StreamGuard guard = state.guard();
  const EpochOffer offer = offer_start_epoch(guard, epoch);
  const bool accepted = offer != EpochOffer::refused;
  // A refusal shows in the runtime label only; the alert repeats it when the
  // next item of this process arrives.
  state.set_guard(std::move(guard));
  // Ready is entered even after a refusal, with idle set to accepted: a refused epoch leaves the
  // page Ready but busy, behind a blocked guard.
  state.set_run_state(PiRunState::Ready{accepted, false, std::string(epoch), token});
  if (!accepted) return;
  state.set_pi_status("connected");
  state.append_entry(StreamEntryKind::notice, std::string(texts::started_notice));
}

bool begin_stop(PiPageState& state) {
  const PiRunState run = state.run_state();
  const auto* ready = run.get_if<PiRunState::Ready>();
  if (ready == nullptr) return false;
  // Stopping keeps idle, epoch and token, so a failed stop can rebuild the same Ready.
  state.set_run_state(PiRunState::Stopping{ready->idle, ready->epoch, ready->token});
  state.set_host_error(std::nullopt);
  return true;
}

void stop_succeeded(PiPageState& state) {
  // Usually process_exited came first and already moved the page to Stopped;
  // then this late reply adds nothing.
  if (!state.run_state().is<PiRunState::Stopping>()) return;
  state.set_run_state(PiRunState::Stopped{});
  state.set_guard(StreamGuard{});
  state.set_pi_status("notConnected");
  state.append_entry(StreamEntryKind::notice, std::string(texts::stopped_notice));
}

void stop_failed(PiPageState& state, std::string text) {
  const PiRunState run = state.run_state();
  // Only a Stopping state is moved; a failure that finds any other state still puts its text in
  // the alert.
  if (const auto* stopping = run.get_if<PiRunState::Stopping>()) {
    if (text == texts::pi_not_started) {
      // The host runs no Pi (it ended it after a protocol error, say): back to
      // Ready the page would offer only a stop that is refused again.
      state.set_run_state(PiRunState::Stopped{});
      state.set_pi_status("notConnected");
    } else {
      state.set_run_state(
          PiRunState::Ready{stopping->idle, false, stopping->epoch, stopping->token});
    }
  }
  state.set_host_error(std::move(text));
}

bool begin_abort(PiPageState& state) {
  PiRunState run = state.run_state();
  auto* ready = run.get_if<PiRunState::Ready>();
  // A second click while an abort is under way is refused, so it sends no second pi_abort.
  if (ready == nullptr || ready->abort_requested) return false;
  ready->abort_requested = true;
  state.set_run_state(std::move(run));
  state.set_host_error(std::nullopt);
  return true;
}

namespace {

// Does nothing unless the state is Ready with an abort pending, so a reply that arrives after a
// stop or an exit leaves the state alone.
void clear_abort_request(PiPageState& state) {
  PiRunState run = state.run_state();
  auto* ready = run.get_if<PiRunState::Ready>();
  if (ready == nullptr || !ready->abort_requested) return;
  ready->abort_requested = false;
  state.set_run_state(std::move(run));
}

void become_idle(PiPageState& state) {
  PiRunState run = state.run_state();
  auto* ready = run.get_if<PiRunState::Ready>();
  if (ready == nullptr || ready->idle) return;
  ready->idle = true;
  state.set_run_state(std::move(run));
}

}  // namespace

void abort_replied(PiPageState& state, bool success) {
  // Pi becomes idle only with its "agent_settled" event.
  clear_abort_request(state);
  if (!success) state.set_host_error(std::string(texts::abort_refused));
}

void abort_failed(PiPageState& state, std::string text) {
  clear_abort_request(state);
  state.set_host_error(std::move(text));
}

std::optional<std::string> begin_send(PiPageState& state, std::string_view composer_text) {
  // Example: "  hi\n" sends "hi"; text that is all white space sends nothing and changes no state.
  const std::string_view text = core::trim_unicode_white_space(composer_text);
  if (text.empty()) return std::nullopt;
  PiRunState run = state.run_state();
  if (!send_condition(run, state.guard().blocked())) return std::nullopt;
  // This dereference requires that send_condition pass only in Ready.
  run.get_if<PiRunState::Ready>()->idle = false;
  state.set_run_state(std::move(run));
  state.set_host_error(std::nullopt);
  return std::string(text);
}

bool prompt_replied(PiPageState& state, bool success) {
  // Accepted: Pi stays busy until its "agent_settled" event.
  if (success) return true;
  // A refused prompt leaves Pi with nothing to work on, so the page goes idle at once; returning
  // false keeps the composer text.
  become_idle(state);
  state.set_host_error(std::string(texts::prompt_refused));
  return false;
}

void prompt_failed(PiPageState& state, std::string text) {
  become_idle(state);
  state.set_host_error(std::move(text));
}

}  // namespace zuvo::desktop_ui::workspace
