#include "updater/brief_holds.h"

#include "common/windows_errors.h"

namespace vortaline::updater {
namespace {

hold_retrying_ops& of(void* context) { return *static_cast<hold_retrying_ops*>(context); }

template <class Attempt>
bool retried(hold_retrying_ops& h, Attempt&& attempt) {
  if (!h.inner.last_error || !h.pause) return attempt();
  return retry_brief_holds(attempt, [&] { return h.inner.last_error(h.inner.context); },
                           [&](std::uint32_t ms) { h.pause(h.pause_context, ms); });
}

}  // namespace

swap_ops retrying_swap_ops(hold_retrying_ops& holder) {
  swap_ops t;
  t.context = &holder;
  t.exists = [](void* c, place where, std::string_view path) {
    hold_retrying_ops& h = of(c);
    presence answer = presence::unknown;
    retried(h, [&] { return (answer = h.inner.exists(h.inner.context, where, path)) != presence::unknown; });
    return answer;
  };
  t.staged_hash_matches = [](void* c, std::string_view path, std::string_view hash) {
    hold_retrying_ops& h = of(c);
    staged_hash answer = staged_hash::unreadable;
    retried(h, [&] {
      return (answer = h.inner.staged_hash_matches(h.inner.context, path, hash)) != staged_hash::unreadable;
    });
    return answer;
  };
  t.move = [](void* c, place from, place to, std::string_view path, bool replace) {
    hold_retrying_ops& h = of(c);
    return retried(h, [&] { return h.inner.move(h.inner.context, from, to, path, replace); });
  };
  t.delete_file = [](void* c, std::string_view path) {
    hold_retrying_ops& h = of(c);
    return retried(h, [&] { return h.inner.delete_file(h.inner.context, path); });
  };
  t.classify_last_error = [](void* c) { return of(c).inner.classify_last_error(of(c).inner.context); };
  t.last_error = [](void* c) -> std::uint32_t {
    hold_retrying_ops& h = of(c);
    return h.inner.last_error ? h.inner.last_error(h.inner.context) : 0;
  };
  t.set_journal_state = [](void* c, journal_state state) {
    hold_retrying_ops& h = of(c);
    return retried(h, [&] { return h.inner.set_journal_state(h.inner.context, state); });
  };
  t.clear_work_folder = [](void* c) {
    hold_retrying_ops& h = of(c);
    return retried(h, [&] { return h.inner.clear_work_folder(h.inner.context); });
  };
  if (holder.inner.make_room) {
    t.make_room = [](void* c) {
      hold_retrying_ops& h = of(c);
      return retried(h, [&] { return h.inner.make_room(h.inner.context); });
    };
  }
  if (holder.inner.remove_added_folders) {
    t.remove_added_folders = [](void* c) { return of(c).inner.remove_added_folders(of(c).inner.context); };
  }
  return t;
}

bool retrying_discard_old(void* context) {
  hold_retrying_ops& h = of(context);
  return retried(h, [&] { return h.inner_discard_old(h.inner.context); });
}

}  // namespace vortaline::updater
