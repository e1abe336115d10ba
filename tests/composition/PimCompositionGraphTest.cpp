// The graph's tables against what its cables imply: what each trigger's event reaches, the lock
// lists, the downstream sets and the chain schedules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "composition/PimCompositionGraph.h"

using namespace pim::composition;

namespace {

using NodeSet = std::set<unsigned long>;

// The set drops order and repeats, so the tests that care about order check the list itself with
// is_sorted.
NodeSet toSet(const NodeList &list) { return NodeSet(list.begin(), list.end()); }

// Whether an event arriving at the port passes on to the node's outputs.
bool passesOn(const PortRef &input) { return port(input).role != Role::blocking; }

// Every node an event reaches from the given output ports, following cables; an event stops at
// an input that doesn't pass events on, though its node is reached. `passing` gets the nodes
// that pass the event on.
NodeSet reachedFrom(std::vector<PortRef> outputs, NodeSet *passing = nullptr) {
  // A node can be reached without being expanded. If a cable first arrives at a blocking input,
  // the node goes into reached but expanded stays false, so a later cable to an input that passes
  // events on still continues through it. Marking nodes as expanded also ends the walk when cables
  // form a loop. The node that owns the starting outputs is in the result only if a cable leads
  // back to it.
  NodeSet reached;
  std::vector<bool> expanded(nodeCount, false);
  while (!outputs.empty()) {
    // This is a copy because pop_back would leave a reference dangling. Taking the newest entry
    // first makes the walk depth first, which doesn't change the resulting set.
    PortRef from = outputs.back();
    outputs.pop_back();
    for (const Cable &cable : cablesFrom(from)) {
      reached.insert(cable.to.node);
      if (!passesOn(cable.to) || expanded[cable.to.node]) continue;
      expanded[cable.to.node] = true;
      if (passing) passing->insert(cable.to.node);
      auto ports = portsOf(cable.to.node);
      // Once an event passes into a node, it is taken to leave by all its output ports. Port
      // indexes are narrowed to uint8_t, so they have to fit in 8 bits.
      for (std::size_t p = 0; p < ports.size(); ++p)
        if (ports[p].direction == out) outputs.push_back({cable.to.node, static_cast<uint8_t>(p)});
    }
  }
  return reached;
}

// Event and data outputs are both included, since only the direction is tested. The node index
// must fit in a uint8_t.
std::vector<PortRef> outputsOf(std::size_t node) {
  std::vector<PortRef> outputs;
  auto ports = portsOf(node);
  for (std::size_t p = 0; p < ports.size(); ++p)
    if (ports[p].direction == out) outputs.push_back({static_cast<uint8_t>(node), static_cast<uint8_t>(p)});
  return outputs;
}

// The nodes a trigger's event can reach: from its port's cables, or, for the published input's
// trigger, from the published-input node that its chain 0 runs.
NodeSet reachedBy(TriggerIndex trigger, NodeSet *passing = nullptr) {
  // The walk starts at the outputs of PublishedInputs, so that node wouldn't appear in its own
  // result. It is added by hand to reached and also to passing, because the chain tests look up
  // the nodes they find in chains there.
  if (trigger == publishedInput) {
    NodeSet reached = reachedFrom(outputsOf(PublishedInputs), passing);
    reached.insert(PublishedInputs);
    if (passing) passing->insert(PublishedInputs);
    return reached;
  }
  return reachedFrom({triggers[trigger].port}, passing);
}

// Every chain a chain waits for, directly or through other chains.
std::set<std::size_t> ancestors(const Trigger &trigger, std::size_t chain) {
  std::set<std::size_t> found;
  std::vector<std::size_t> todo(trigger.chains[chain].upstream.begin(), trigger.chains[chain].upstream.end());
  while (!todo.empty()) {
    std::size_t c = todo.back();
    todo.pop_back();
    // A chain found by two routes is followed once, which keeps the count exact and ends the walk
    // even on a loop.
    if (!found.insert(c).second) continue;
    for (unsigned long u : trigger.chains[c].upstream) todo.push_back(u);
  }
  return found;
}

}  // namespace

TEST(PimCompositionGraph, CountsMatchTheComposition) {
  std::size_t slots = 0, dataCables = 0, stateful = 0, triggerPorts = 0;
  // Each comparison adds 0 or 1. In this test direction == trigger refers to the port direction,
  // whereas later tests hide that name with a local Trigger. The expected numbers also fix the
  // totals: 170 + 62 = 232 ports, and below 55 + 15 = 70 cables.
  for (const Port &p : ports) {
    slots += p.type != T::event;
    triggerPorts += p.direction == trigger;
  }
  for (const Cable &c : cables) dataCables += c.carries == data;
  for (const Node &n : nodes) stateful += n.hasInstanceData;
  EXPECT_EQ(slots, 170u);
  EXPECT_EQ(portCount - slots, 62u);
  EXPECT_EQ(dataCables, 55u);
  EXPECT_EQ(cableCount - dataCables, 15u);
  EXPECT_EQ(stateful, 19u);
  EXPECT_EQ(triggerPorts, 8u);
  std::size_t refreshes = 0;
  // Port 0 has to be the refresh port on every node. The std::string makes this a comparison of
  // text instead of pointers.
  for (std::size_t n = 0; n < nodeCount; ++n) refreshes += std::string(port(n, 0).name) == "refresh";
  EXPECT_EQ(refreshes, nodeCount);
}

TEST(PimCompositionGraph, EveryPortIdentifierIsItsNodeAndName) {
  std::set<std::string> seen;
  for (std::size_t n = 0; n < nodeCount; ++n)
    for (const Port &p : portsOf(n)) {
      EXPECT_EQ(std::string(p.identifier), std::string(nodes[n].identifier) + ":" + p.name);
      // insert reports false for an identifier already seen, so a repeat on any node fails.
      EXPECT_TRUE(seen.insert(p.identifier).second) << p.identifier;
    }
  // One node is spelled out to pin port positions, with refresh first and the output last, at
  // index 13 of 14.
  auto distortion = portsOf(AddAnalogImageDistortion);
  ASSERT_EQ(distortion.size(), 14u);
  EXPECT_STREQ(distortion[0].name, "refresh");
  EXPECT_STREQ(distortion[1].name, "image");
  EXPECT_STREQ(distortion[12].name, "verticalOffset");
  // Initial values are text and are compared exactly, so "0.02" would fail here even though the
  // number is nearly the same.
  EXPECT_STREQ(distortion[12].initialValue, "0.020000000000000018");
  EXPECT_STREQ(distortion[13].name, "distortedImage");
}

TEST(PimCompositionGraph, EveryTriggerPortIsInTheTriggerTable) {
  for (std::size_t n = 0; n < nodeCount; ++n)
    for (std::size_t p = 0; p < portsOf(n).size(); ++p)
      if (port(n, p).direction == trigger) {
        // An index below triggerCount counts as found.
        EXPECT_LT(triggerAt({static_cast<uint8_t>(n), static_cast<uint8_t>(p)}), triggerCount) << port(n, p).identifier;
      }
}

TEST(PimCompositionGraph, LockListsAreTheTriggerNodeWhatItReachesAndPublishedOutputs) {
  for (std::size_t t = 0; t < triggerCount; ++t) {
    const Trigger &trigger = triggers[t];
    SCOPED_TRACE(port(trigger.port).identifier);
    EXPECT_TRUE(std::is_sorted(trigger.lockList.begin(), trigger.lockList.end()));
    // The manual trigger is the exception: its event reaches nothing, so it locks its own node
    // alone and not PublishedOutputs.
    if (t == manual) {
      EXPECT_EQ(toSet(trigger.lockList), NodeSet{ManuallyFirableTrigger});
      EXPECT_TRUE(reachedBy(manual).empty());
      continue;
    }
    NodeSet expected = reachedBy(static_cast<TriggerIndex>(t));
    // reachedBy leaves out the trigger's own node unless a cable leads back to it, so it is added
    // here. PublishedOutputs is added even where no cable leads to it, because the last chain runs
    // it for each event that has chains.
    expected.insert(trigger.port.node);
    expected.insert(PublishedOutputs);
    EXPECT_EQ(toSet(trigger.lockList), expected);
  }
  // Fixed sizes catch a change in the cables that would move the table and the expected set
  // together.
  EXPECT_EQ(triggers[displayRefresh].lockList.size(), 28u);
  EXPECT_EQ(triggers[displayRefreshDriver].lockList.size(), 31u);
  EXPECT_EQ(triggers[publishedInput].lockList.size(), 26u);
}

TEST(PimCompositionGraph, DownstreamSetsAreWhatANodesOutputsReach) {
  for (const DownstreamSet &set : downstreamSets) {
    SCOPED_TRACE(nodes[set.node].identifier);
    NodeSet expected = reachedFrom(outputsOf(set.node));
    // The set covers everything further downstream, not just direct neighbours, but leaves out
    // PublishedOutputs even when a cable leads there.
    expected.erase(PublishedOutputs);
    EXPECT_EQ(toSet(set.nodes), expected);
    EXPECT_TRUE(std::is_sorted(set.nodes.begin(), set.nodes.end()));
  }
}

TEST(PimCompositionGraph, EachScheduleCoversEveryReachableNodeOnceEndingWithPublishedOutputs) {
  // Each pair holds the number of chains and the expected result of ownChain, which is -1 for
  // manual because it has no chains.
  const std::map<TriggerIndex, std::pair<std::size_t, int>> chainsAndOwn = {
      {displayRefresh, {18, 3}}, {liveAudio, {14, 0}}, {displayRefreshDriver, {18, 4}}, {reload, {5, 1}},
      {start, {2, 0}},           {updatedWindow, {6, 0}}, {publishedInput, {16, 0}}, {manual, {0, -1}}};
  for (const auto &[t, expected] : chainsAndOwn) {
    const Trigger &trigger = triggers[t];
    SCOPED_TRACE(port(trigger.port).identifier);
    EXPECT_EQ(trigger.chains.size(), expected.first);
    EXPECT_EQ(ownChain(trigger), expected.second);
    // Without this, back() below would be called on manual's empty chain list.
    if (trigger.chains.empty()) continue;

    // A multiset keeps repeats, so a node placed in two chains gives a count of 2 below. The set
    // comparison alone would miss that.
    std::multiset<unsigned long> covered;
    for (const Chain &chain : trigger.chains) covered.insert(chain.nodes.begin(), chain.nodes.end());
    NodeSet expectedNodes = reachedBy(t);
    expectedNodes.insert(PublishedOutputs);
    EXPECT_EQ(NodeSet(covered.begin(), covered.end()), expectedNodes);
    for (unsigned long n : expectedNodes) EXPECT_EQ(covered.count(n), 1u) << nodes[n].identifier;

    const Chain &last = trigger.chains.back();
    EXPECT_EQ(last.nodes.size(), 1u);
    EXPECT_EQ(last.nodes[0], PublishedOutputs);
    EXPECT_EQ(last.endLock.kind, EndLock::none);
    // PublishedOutputs reports the event finished after every other chain.
    EXPECT_EQ(ancestors(trigger, trigger.chains.size() - 1).size(), trigger.chains.size() - 1);
  }
}

TEST(PimCompositionGraph, ChainsWaitForTheChainsThatFeedThem) {
  for (std::size_t t = 0; t < triggerCount; ++t) {
    const Trigger &trigger = triggers[t];
    SCOPED_TRACE(port(trigger.port).identifier);
    // A node has one place here, which relies on the chains not sharing nodes, as the schedule
    // test above checks.
    std::map<unsigned long, std::pair<std::size_t, std::size_t>> place;  // node: chain, position
    for (std::size_t c = 0; c < trigger.chains.size(); ++c)
      for (std::size_t i = 0; i < trigger.chains[c].nodes.size(); ++i) place[trigger.chains[c].nodes[i]] = {c, i};

    for (std::size_t c = 0; c < trigger.chains.size(); ++c) {
      const Chain &chain = trigger.chains[c];
      EXPECT_TRUE(std::is_sorted(chain.upstream.begin(), chain.upstream.end()));
      // A chain that waits for nothing is started by the trigger worker. Any other chain must be
      // scheduled by one of the chains it waits for.
      if (chain.upstream.size() == 0) EXPECT_EQ(chain.scheduledBy, byTriggerWorker) << "chain " << c;
      else EXPECT_TRUE(chain.upstream.contains(chain.scheduledBy)) << "chain " << c;
      for (unsigned long u : chain.upstream) EXPECT_LT(u, trigger.chains.size());
    }
    // Along every cable the event can take, the source runs before the destination.
    for (const Cable &cable : cables) {
      auto from = place.find(cable.from.node), to = place.find(cable.to.node);
      // Only cables with both ends in this trigger's chains are compared.
      if (from == place.end() || to == place.end()) continue;
      auto [fromChain, fromPosition] = from->second;
      auto [toChain, toPosition] = to->second;
      // Within a chain the position decides the order. Between chains the index proves nothing, so
      // the source's chain has to be among those the destination's chain waits for, directly or
      // through others.
      if (fromChain == toChain) EXPECT_LT(fromPosition, toPosition) << nodes[cable.to.node].identifier;
      else EXPECT_TRUE(ancestors(trigger, toChain).count(fromChain))
          << nodes[cable.from.node].identifier << " -> " << nodes[cable.to.node].identifier;
    }
  }
}

TEST(PimCompositionGraph, EndLocksFollowWhereTheLastNodeSendsTheEvent) {
  for (std::size_t t = 0; t < triggerCount; ++t) {
    const Trigger &trigger = triggers[t];
    // The final chain is skipped because it runs PublishedOutputs and has no end lock. Writing c +
    // 1 on the left also copes with manual, where size() - 1 would wrap around from zero.
    for (std::size_t c = 0; c + 1 < trigger.chains.size(); ++c) {
      const Chain &chain = trigger.chains[c];
      unsigned long last = chain.nodes[chain.nodes.size() - 1];
      SCOPED_TRACE(std::string(port(trigger.port).identifier) + " chain " + std::to_string(c));
      NodeSet passing, next;
      reachedBy(static_cast<TriggerIndex>(t), &passing);
      // If the event stops at the last node, next stays empty even though the node has outgoing
      // cables, and the chain is then expected to lock PublishedOutputs.
      if (passing.count(last))
        for (const PortRef &output : outputsOf(last))
          for (const Cable &cable : cablesFrom(output)) next.insert(cable.to.node);
      if (next.empty()) {
        EXPECT_EQ(chain.endLock.kind, EndLock::one);
        EXPECT_EQ(chain.endLock.node, PublishedOutputs);
      } else if (next.size() == 1) {
        EXPECT_EQ(chain.endLock.kind, EndLock::one);
        EXPECT_EQ(chain.endLock.node, *next.begin());
      } else {
        // With several destinations the lock names the last node itself, as the key of its
        // downstream set, and not one of the destinations.
        EXPECT_EQ(chain.endLock.kind, EndLock::downstreamSet);
        EXPECT_EQ(chain.endLock.node, last);
      }
    }
  }
}

TEST(PimCompositionGraph, DataOnlyTransmissionsFollowTheirSourcesCables) {
  for (const DataOnlyTransmission &t : dataOnlyTransmissions) {
    SCOPED_TRACE(nodes[t.source].identifier);
    NodeSet destinations;
    // Only the direct cables of this one output are followed, so nodes further downstream must not
    // be in lockedWhenSet.
    for (const Cable &cable : cablesFrom(t.source, t.output)) {
      EXPECT_EQ(cable.carries, data);
      destinations.insert(cable.to.node);
    }
    EXPECT_EQ(toSet(t.lockedWhenSet), destinations);
    for (unsigned long d : destinations) EXPECT_GT(d, t.source);  // so the locks stay in ascending order
  }
}

// This is the converse of ChainsWaitForTheChainsThatFeedThem: that test finds missing waits, and
// this one finds waits that no cable explains.
TEST(PimCompositionGraph, ChainsWaitOnlyForTheChainsThatFeedThem) {
  for (std::size_t t = 0; t < triggerCount; ++t) {
    const Trigger &trigger = triggers[t];
    SCOPED_TRACE(port(trigger.port).identifier);
    NodeSet passing;
    reachedBy(static_cast<TriggerIndex>(t), &passing);
    for (std::size_t c = 0; c < trigger.chains.size(); ++c) {
      const Chain &chain = trigger.chains[c];
      for (unsigned long u : chain.upstream) {
        const Chain &from = trigger.chains[u];
        bool feeds = false;
        // The PublishedOutputs chain also waits for chains whose event ends without a cable to it.
        // Those are recognised by their end lock, since the cable search below can't find them.
        if (chain.nodes[0] == PublishedOutputs)
          feeds = from.endLock.kind == EndLock::one && from.endLock.node == PublishedOutputs;
        // A cable counts only if its source passes this trigger's event on, so a cable leaving a
        // node where the event stops doesn't justify a wait.
        for (unsigned long n : from.nodes)
          for (const PortRef &output : outputsOf(n))
            for (const Cable &cable : cablesFrom(output))
              feeds = feeds || (passing.count(n) && chain.nodes.contains(cable.to.node));
        EXPECT_TRUE(feeds) << "chain " << c << " waits for chain " << u;
      }
    }
  }
}

TEST(PimCompositionGraph, JoiningChainsWaitForEachChainThatFeedsThem) {
  struct Join {
    TriggerIndex trigger;
    std::size_t chain;
    std::vector<unsigned long> upstream;
    int scheduledBy;
  };
  // In the first row, chain 2 of displayRefresh waits for chains 0 and 1 and is scheduled by chain
  // 0. The scheduling chain isn't always the first or the last of those waited for: reload uses 0
  // of {0, 1, 2} but liveAudio uses 11 of {3, 8, 11}, so each is written out.
  const Join joins[] = {
      {displayRefresh, 2, {0, 1}, 0},        {displayRefresh, 16, {5, 11, 15}, 15},
      {liveAudio, 12, {3, 8, 11}, 11},       {displayRefreshDriver, 12, {3, 4, 8}, 8},
      {displayRefreshDriver, 16, {3, 4, 15}, 15}, {reload, 3, {0, 1, 2}, 0},
      {updatedWindow, 5, {1, 2, 3, 4}, 1},   {publishedInput, 2, {0, 1}, 0},
  };
  for (const Join &join : joins) {
    const Chain &chain = triggers[join.trigger].chains[join.chain];
    SCOPED_TRACE(std::string(port(triggers[join.trigger].port).identifier) + " chain " + std::to_string(join.chain));
    // Comparing vectors checks the order of the upstream chains as well as which ones they are.
    EXPECT_EQ(std::vector<unsigned long>(chain.upstream.begin(), chain.upstream.end()), join.upstream);
    EXPECT_EQ(chain.scheduledBy, join.scheduledBy);
  }
}
