#pragma once
#include <filesystem>

// The application state handed to every command: the data root, fixed at start-up.
struct AppState {
    std::filesystem::path data_dir;

    AppState() = default;
    explicit AppState(std::filesystem::path root) : data_dir(std::move(root)) {}

    // The local store's directory: data root / "db" / "quorinzelk".
    std::filesystem::path db_dir() const { return data_dir / "db" / "quorinzelk"; }
    std::filesystem::path secrets_dir() const { return data_dir / "secrets"; }
};
