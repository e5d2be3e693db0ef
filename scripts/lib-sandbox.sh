# Sourced by the demo and bench scripts: gives the player its own documents, downloads and
# application data folders under $1, so a run never touches the user's own.
player_sandbox() {
    local root="$1"
    mkdir -p "$root/config" "$root/data" "$root/Documents" "$root/Downloads" "$root/runtime"
    chmod 700 "$root/runtime"
    cat > "$root/config/user-dirs.dirs" <<DIRS
XDG_DOCUMENTS_DIR="$root/Documents"
XDG_DOWNLOAD_DIR="$root/Downloads"
DIRS
    export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime"
    if [ "$(id -u)" -eq 0 ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
}

# Runs "$@" on the current display, or under Xvfb when there is none.
run_on_display() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        "$@"
    else
        echo "No display found: running under Xvfb (1920x1080)."
        xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
    fi
}
