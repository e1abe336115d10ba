#pragma once
// What output sources queued for an engine, and how it is mixed into each output block.
// Not locked: the engine touches it only on its pending-output queue.
//
//   PimAudioMixer mixer;
//   mixer.append(source, channels);          // retained; released once played or dropped
//   mixer.mix(out, channelCount, frames);    // out: channelCount blocks of frames doubles, added into

#include <cstdint>
#include <deque>
#include <map>

#include "type/PimAudioSamples.h"

class PimAudioMixer {
 public:
  // A source's first block is played once this many are queued.
  static constexpr std::size_t preBufferCount = 8;

  PimAudioMixer() = default;
  PimAudioMixer(const PimAudioMixer &) = delete;
  PimAudioMixer &operator=(const PimAudioMixer &) = delete;
  ~PimAudioMixer();

  // Takes over one reference to the list.
  void append(void *source, PimList_PimAudioSamples channels);
  // Adds every source's next block into out (non-interleaved: channel e at e × frames).
  void mix(double *out, int64_t channelCount, unsigned int frames);
  // Releases everything queued; true when anything was.
  bool dropAll();

  std::size_t queuedCount(void *source) const;
  bool isPlaying(void *source) const;

 private:
  std::map<void *, std::deque<PimList_PimAudioSamples>> pendingOutput_;
  std::map<void *, std::map<int64_t, double>> lastSamples_;
};
