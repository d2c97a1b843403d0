#!/usr/bin/env bash
echo "[wine] the Windows layer's tests are not built yet; skipping."
exit 77
