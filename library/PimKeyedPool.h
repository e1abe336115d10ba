#pragma once
// One shared instance per key, made by the factory on the first request for the key.
//
//   PimKeyedPool<unsigned, Engine *> engines("Engines", makeEngine);
//   Engine *e = engines.getSharedInstance(deviceId);   // retained for the caller: release it when done
//   // in the engine's deallocator:  engines.removeSharedInstance(e->deviceId, e);
//
// The pool holds no reference of its own; instances are registered heap values whose
// deallocator removes them from the pool. A lookup retains the stored value only while it is
// still live, so an instance whose last release has begun is never handed out again: the
// factory makes a new one. Removal names the dying value, so it never removes a newer instance
// stored under the same key. Null results are stored too: the key then gives null until removed.
// Operations run synchronously on the pool's serial queue; the factory runs there too and must
// not call the pool, and neither may a deallocator that a release on that queue would run.

#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "platform/base/PimHeap.h"
#include "platform/dispatch/PimDispatch.h"

template <class K, class V>
class PimKeyedPool {
  static_assert(std::is_pointer_v<V>, "pooled instances are registered heap values");

 public:
  using Factory = std::function<V(const K &key)>;

  PimKeyedPool(std::string name, Factory factory)
      : name_(std::move(name)), factory_(std::move(factory)), queue_(dispatch::makeSerialQueue(name_)) {}
  PimKeyedPool(const PimKeyedPool &) = delete;
  PimKeyedPool &operator=(const PimKeyedPool &) = delete;

  const std::string &name() const { return name_; }

  V getSharedInstance(const K &key) {
    V result = nullptr;
    dispatch::sync(queue_, [&] {
      auto found = instances_.find(key);
      if (found != instances_.end()) {
        if (!found->second || PimHeap_retainIfLive(found->second)) {
          result = found->second;
          return;
        }
        // Its last release has begun; its deallocator will find a newer value and leave it.
      }
      result = factory_(key);
      instances_[key] = result;
      if (result) PimRetain(result);
    });
    return result;
  }

  void removeSharedInstance(const K &key, V dying) {
    dispatch::sync(queue_, [&] {
      auto found = instances_.find(key);
      if (found != instances_.end() && found->second == dying) instances_.erase(found);
    });
  }

 private:
  std::string name_;
  Factory factory_;
  dispatch::QueueRef queue_;
  std::map<K, V> instances_;
};
