// PluginBinding: to be written
