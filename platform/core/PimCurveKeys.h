#pragma once
// The CURVE keys that keep the control and telemetry channels on tcp endpoints to this user.
//
//   std::string reason;
//   std::optional<PimCurveKeys> keys = PimCurveKeys_load(&reason);   // made on first use
//   if (!keys) fail("Error: ... " + reason);
//
// Two key pairs, each in a file of its own in the user's configuration folder
// ($XDG_CONFIG_HOME/pim-control, else ~/.config/pim-control, mode 0700): "server.key" for the
// composition's sockets and "client.key" for pim-control. Both sides read both files: the
// server lets in only the client's public key, the client checks the server's. A file is used
// only if it is a regular file of this user's that no other user can read; made ones are 0600.

#include <optional>
#include <string>

struct PimCurveKeyPair {
  std::string publicKey;  // Z85, 40 characters
  std::string secretKey;  // Z85, 40 characters
};

struct PimCurveKeys {
  PimCurveKeyPair server;
  PimCurveKeyPair client;
};

// The folder of the key files.
std::string PimCurveKeys_getFolder();

// The keys, made where they are missing; nothing when they can't be had, with why in `reason`
// (a phrase such as "the keys in '...' can be read by other users (mode 644)").
std::optional<PimCurveKeys> PimCurveKeys_load(std::string *reason);
