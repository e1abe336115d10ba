/*
 * Keeps a queue of blocks per source and adds the front block of each into the output. Blocks
 * enter through append and leave through mix or dropAll. Between calls to mix, lastSamples_ holds
 * the state: a channel with an entry there is playing, one without has yet to start or has faded
 * out.
 */
#include "node/pim.audio/PimAudioMixer.h"

#include "type/list/PimList_PimAudioSamples.h"

PimAudioMixer::~PimAudioMixer() { dropAll(); }

void PimAudioMixer::append(void *source, PimList_PimAudioSamples channels) {
  pendingOutput_[source].push_back(channels);
}

// Leaves lastSamples_ as it is, so a source that was playing still fades out in the next mix
// instead of breaking off.
bool PimAudioMixer::dropAll() {
  bool dropped = false;
  for (auto &[source, fifo] : pendingOutput_) {
    for (PimList_PimAudioSamples list : fifo) {
      PimList_PimAudioSamples_release(list);
      dropped = true;
    }
    fifo.clear();
  }
  return dropped;
}

std::size_t PimAudioMixer::queuedCount(void *source) const {
  auto found = pendingOutput_.find(source);
  return found == pendingOutput_.end() ? 0 : found->second.size();
}

bool PimAudioMixer::isPlaying(void *source) const {
  auto found = lastSamples_.find(source);
  return found != lastSamples_.end() && !found->second.empty();
}

void PimAudioMixer::mix(double *out, int64_t channelCount, unsigned int frames) {
  const float n = static_cast<float>(frames);
  for (auto &[source, fifo] : pendingOutput_) {
    std::map<int64_t, double> &last = lastSamples_[source];
    if (fifo.empty()) {
      // Ran dry: each playing channel ramps from its last sample to 0 over this block.
      for (int64_t e = 0; e < channelCount; ++e) {
        auto entry = last.find(e);
        if (entry == last.end()) continue;
        double v = entry->second;
        double *o = out + e * frames;
        // With v = 0.5 and 512 frames, sample 256 gets 0.25 added and sample 511 about 0.001.
        for (unsigned int i = 0; i < frames; ++i) o[i] += v * static_cast<double>(1.f - static_cast<float>(i) / n);
        // Without its entry the channel counts as new: it waits for preBufferCount blocks again
        // and fades in.
        last.erase(entry);
      }
      continue;
    }

    PimList_PimAudioSamples list = fifo.front();
    bool waiting = false;
    for (int64_t e = 0; e < channelCount; ++e) {
      // Past the list's end the last item repeats: a mono list plays on every channel.
      PimAudioSamples s = PimListGetValue_PimAudioSamples(list, static_cast<uint64_t>(e + 1));
      if (!s.samples || s.sampleCount <= 0) continue;
      // Never past either buffer's end: a short buffer plays only its own samples.
      unsigned int count = s.sampleCount < static_cast<int64_t>(frames) ? static_cast<unsigned int>(s.sampleCount) : frames;
      double *o = out + e * frames;
      auto entry = last.find(e);
      if (entry == last.end()) {
        // Holds back only a channel that isn't playing; a playing one goes on with even a single
        // block queued.
        if (fifo.size() < preBufferCount) {
          waiting = true;
          break;
        }
        for (unsigned int i = 0; i < count; ++i) o[i] += static_cast<double>(static_cast<float>(i) / n) * s.samples[i];
      } else {
        for (unsigned int i = 0; i < count; ++i) o[i] += s.samples[i];
      }
      last[e] = s.samples[s.sampleCount - 1];
    }
    // The list stays at the front, so it is the first one played once enough are queued.
    if (waiting) continue;
    fifo.pop_front();
    PimList_PimAudioSamples_release(list);
  }
}
