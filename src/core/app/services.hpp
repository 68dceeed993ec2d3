#pragma once
// The view the remote methods' handlers work through: the App's services, by reference. The
// handlers keep no state of their own; each takes what it needs from here.

#include <memory>
#include <mutex>

namespace vornex {

class Accounts;
class ActorIndex;
class BackgroundTasks;
class Book;
class Client;
class Installation;
class NowPlaying;
class Pairing;
struct AppTimings;
struct HostServices;

struct Services {
    Book& vault;  // own lock
    const std::shared_ptr<Client>& panel;
    const HostServices& host;
    const AppTimings& timings;
    Installation& installation;
    Accounts& accounts;
    NowPlaying& playing;
    Pairing& pairing;
    ActorIndex& actors;
    BackgroundTasks& tasks;  // the automatic next episode
    // One synchronisation run at a time: held across the run's panel calls and vault changes, with
    // no other lock of the App around it.
    std::mutex& syncRuns;
};

}  // namespace vornex
