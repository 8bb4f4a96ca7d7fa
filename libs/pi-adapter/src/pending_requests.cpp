/*
 * Keeps the reply senders of requests still waiting for Pi's answer, keyed by request id, behind
 * one mutex. insert books a sender. take removes a sender and hands it back, so only one party can
 * answer it. fail answers one request with an error. seal fails every waiter at once and makes
 * later inserts return the sealed error. Senders are sent to or dropped only after the lock is
 * released.
 */
#include "zuvo/pi_adapter/pending_requests.hpp"

#include <utility>
#include <vector>

namespace zuvo::pi_adapter {

core::Result<void, RequestError> PendingRequests::insert(std::string id,
                                                         ResponseChannel::Sender reply) {
  std::optional<ResponseChannel::Sender> replaced;
  {
    std::lock_guard lock(mutex_);
    if (sealed_) return core::err(*sealed_);
    auto [it, inserted] = entries_.try_emplace(std::move(id), std::move(reply));
    // A duplicate id keeps its map slot: the new sender takes it, and the old one is moved out so
    // it is dropped after the unlock.
    if (!inserted) {
      replaced.emplace(std::move(it->second));
      it->second = std::move(reply);
    }
  }
  // The replaced sender is dropped here, outside the lock.
  return {};
}

std::optional<ResponseChannel::Sender> PendingRequests::take(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  std::optional<ResponseChannel::Sender> out(std::move(it->second));
  entries_.erase(it);
  return out;
}

void PendingRequests::fail(const std::string& id, RequestError error) {
  if (auto reply = take(id)) (void)std::move(*reply).send(ResponseOutcome(core::err(error)));
}

void PendingRequests::seal(RequestError error) {
  std::unordered_map<std::string, ResponseChannel::Sender> taken;
  {
    std::lock_guard lock(mutex_);
    // A second seal does nothing, so the first error stays the one later inserts get.
    if (sealed_) return;
    sealed_ = error;
    // Swapping empties the table under the lock, so a concurrent take finds nothing while the
    // taken senders are failed below.
    taken.swap(entries_);
  }
  for (auto& [id, reply] : taken) (void)std::move(reply).send(ResponseOutcome(core::err(error)));
}

bool PendingRequests::is_sealed() const {
  std::lock_guard lock(mutex_);
  return sealed_.has_value();
}

std::size_t PendingRequests::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zuvo::pi_adapter
