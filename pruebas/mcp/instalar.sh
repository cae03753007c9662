#!/usr/bin/env bash
# Installs the pinned MCP peers of package-lock.json when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/@modelcontextprotocol/sdk/package.json ] ||
   [ ! -f node_modules/@modelcontextprotocol/server-memory/package.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
