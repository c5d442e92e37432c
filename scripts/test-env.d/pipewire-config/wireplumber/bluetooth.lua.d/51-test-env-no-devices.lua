-- Test environment: no Bluetooth devices.
bluez_monitor.enabled = false
