#pragma once
// The community's OAuth consumer key and secret, one pair per process.
#include <mutex>
#include <string>

#include "oauth/OAToken.h"

class DCOAuthParams {
public:
    static DCOAuthParams& sharedParams() {
        static DCOAuthParams params;
        return params;
    }
    std::string key() const {
        std::lock_guard lock(mutex_);
        return key_;
    }
    std::string secret() const {
        std::lock_guard lock(mutex_);
        return secret_;
    }
    // The consumer that signs the community's requests.
    OAConsumer consumer() const {
        std::lock_guard lock(mutex_);
        return OAConsumer{key_, secret_};
    }
    void setKey(std::string key) {
        std::lock_guard lock(mutex_);
        key_ = std::move(key);
    }
    void setSecret(std::string secret) {
        std::lock_guard lock(mutex_);
        secret_ = std::move(secret);
    }

private:
    DCOAuthParams() = default;
    mutable std::mutex mutex_;
    std::string key_;
    std::string secret_;
};
