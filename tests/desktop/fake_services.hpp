#pragma once
// Runs build/vornex-fake-services with a scenario for one test suite and talks to its control
// interface.

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

extern char** environ;

namespace vornex {

class FakeServices {
public:
    explicit FakeServices(const std::string& scenario) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = VORNEX_FAKE_SERVICES;
        char* argv[] = {program.data(), const_cast<char*>("--scenario"), const_cast<char*>(scenario.c_str()),
                        nullptr};
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (failed != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        output_ = fdopen(out[0], "r");
        char line[512] = {};
        if (output_ == nullptr || fgets(line, sizeof line, output_) == nullptr)
            throw std::runtime_error("no READY line");
        std::string ready(line);
        if (ready.rfind("READY ", 0) != 0) throw std::runtime_error("unexpected: " + ready);
        base_ = ready.substr(6, ready.find_last_not_of("\r\n") - 5);
    }

    ~FakeServices() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        if (output_ != nullptr) fclose(output_);
    }

    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    const std::string& base() const { return base_; }
    int port() const { return std::stoi(base_.substr(base_.rfind(':') + 1)); }

    // A control call; answers the body.
    std::string post(const std::string& path, const std::string& json) const { return call(path, &json); }
    std::string get(const std::string& path) const { return call(path, nullptr); }

private:
    static size_t collect(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }

    std::string call(const std::string& path, const std::string* json) const {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_URL, (base_ + path).c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        if (json != nullptr) {
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json->c_str());
        }
        const CURLcode result = curl_easy_perform(curl);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
        return body;
    }

    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string base_;
};

}  // namespace vornex
