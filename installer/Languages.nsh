; The installer's own texts, in the languages of the program's language
; modules (res/Telora_*.rc). NSIS's standard pages bring their own.

LangString TeloraSecProgram ${LANG_ENGLISH} "Telora (required)"
LangString TeloraSecProgram ${LANG_GERMAN} "Telora (erforderlich)"
LangString TeloraSecProgram ${LANG_FRENCH} "Telora (requis)"
LangString TeloraSecProgram ${LANG_SIMPCHINESE} "Telora（必需）"
LangString TeloraSecProgram ${LANG_TRADCHINESE} "Telora（必要）"

LangString TeloraSecAutostart ${LANG_ENGLISH} "Start with Windows"
LangString TeloraSecAutostart ${LANG_GERMAN} "Mit Windows starten"
LangString TeloraSecAutostart ${LANG_FRENCH} "Démarrer avec Windows"
LangString TeloraSecAutostart ${LANG_SIMPCHINESE} "随 Windows 启动"
LangString TeloraSecAutostart ${LANG_TRADCHINESE} "隨 Windows 啟動"

LangString TeloraDescProgram ${LANG_ENGLISH} "The program, its PowerPoint plug-in, its language modules and its settings file."
LangString TeloraDescProgram ${LANG_GERMAN} "Das Programm, sein PowerPoint-Plug-in, seine Sprachmodule und seine Einstellungsdatei."
LangString TeloraDescProgram ${LANG_FRENCH} "Le programme, son module d'extension PowerPoint, ses modules de langue et son fichier de réglages."
LangString TeloraDescProgram ${LANG_SIMPCHINESE} "程序、PowerPoint 插件、语言模块和设置文件。"
LangString TeloraDescProgram ${LANG_TRADCHINESE} "程式、PowerPoint 外掛程式、語言模組和設定檔。"

LangString TeloraDescAutostart ${LANG_ENGLISH} "Start Telora in the notification area whenever someone signs in to Windows."
LangString TeloraDescAutostart ${LANG_GERMAN} "Telora bei jeder Anmeldung an Windows im Infobereich starten."
LangString TeloraDescAutostart ${LANG_FRENCH} "Démarrer Telora dans la zone de notification à chaque ouverture de session Windows."
LangString TeloraDescAutostart ${LANG_SIMPCHINESE} "每次登录 Windows 时在通知区域启动 Telora。"
LangString TeloraDescAutostart ${LANG_TRADCHINESE} "每次登入 Windows 時在通知區域啟動 Telora。"

LangString TeloraNote64 ${LANG_ENGLISH} "Telora was installed in its 64-bit build, to match the 64-bit PowerPoint found on this computer."
LangString TeloraNote64 ${LANG_GERMAN} "Telora wurde als 64-Bit-Version installiert, passend zum 64-Bit-PowerPoint auf diesem Computer."
LangString TeloraNote64 ${LANG_FRENCH} "Telora a été installé en version 64 bits, pour correspondre au PowerPoint 64 bits trouvé sur cet ordinateur."
LangString TeloraNote64 ${LANG_SIMPCHINESE} "已安装 Telora 的 64 位版本，与此计算机上的 64 位 PowerPoint 相匹配。"
LangString TeloraNote64 ${LANG_TRADCHINESE} "已安裝 Telora 的 64 位元版本，以配合此電腦上的 64 位元 PowerPoint。"

LangString TeloraNote32 ${LANG_ENGLISH} "Telora was installed in its 32-bit build, to match the 32-bit PowerPoint found on this computer."
LangString TeloraNote32 ${LANG_GERMAN} "Telora wurde als 32-Bit-Version installiert, passend zum 32-Bit-PowerPoint auf diesem Computer."
LangString TeloraNote32 ${LANG_FRENCH} "Telora a été installé en version 32 bits, pour correspondre au PowerPoint 32 bits trouvé sur cet ordinateur."
LangString TeloraNote32 ${LANG_SIMPCHINESE} "已安装 Telora 的 32 位版本，与此计算机上的 32 位 PowerPoint 相匹配。"
LangString TeloraNote32 ${LANG_TRADCHINESE} "已安裝 Telora 的 32 位元版本，以配合此電腦上的 32 位元 PowerPoint。"

LangString TeloraNoteNone ${LANG_ENGLISH} "Telora was installed in its 32-bit build: no PowerPoint was found on this computer. If a 64-bit PowerPoint is installed later, run this setup again."
LangString TeloraNoteNone ${LANG_GERMAN} "Telora wurde als 32-Bit-Version installiert: Auf diesem Computer wurde kein PowerPoint gefunden. Wird später ein 64-Bit-PowerPoint installiert, führen Sie dieses Setup erneut aus."
LangString TeloraNoteNone ${LANG_FRENCH} "Telora a été installé en version 32 bits : aucun PowerPoint n'a été trouvé sur cet ordinateur. Si un PowerPoint 64 bits est installé plus tard, relancez cette installation."
LangString TeloraNoteNone ${LANG_SIMPCHINESE} "已安装 Telora 的 32 位版本：此计算机上未找到 PowerPoint。如果以后安装 64 位 PowerPoint，请再次运行本安装程序。"
LangString TeloraNoteNone ${LANG_TRADCHINESE} "已安裝 Telora 的 32 位元版本：此電腦上找不到 PowerPoint。如果之後安裝 64 位元 PowerPoint，請再次執行本安裝程式。"

LangString TeloraFinishText ${LANG_ENGLISH} "$BuildNote$\r$\n$\r$\nClick Finish to close Setup."
LangString TeloraFinishText ${LANG_GERMAN} "$BuildNote$\r$\n$\r$\nKlicken Sie auf Fertigstellen, um das Setup zu beenden."
LangString TeloraFinishText ${LANG_FRENCH} "$BuildNote$\r$\n$\r$\nCliquez sur Fermer pour quitter l'installation."
LangString TeloraFinishText ${LANG_SIMPCHINESE} "$BuildNote$\r$\n$\r$\n单击“完成”关闭安装程序。"
LangString TeloraFinishText ${LANG_TRADCHINESE} "$BuildNote$\r$\n$\r$\n按一下「完成」關閉安裝程式。"

LangString TeloraAskingToExit ${LANG_ENGLISH} "Asking the running Telora to exit..."
LangString TeloraAskingToExit ${LANG_GERMAN} "Das laufende Telora wird gebeten, sich zu beenden..."
LangString TeloraAskingToExit ${LANG_FRENCH} "Demande au Telora en cours d'exécution de se fermer..."
LangString TeloraAskingToExit ${LANG_SIMPCHINESE} "正在请求运行中的 Telora 退出..."
LangString TeloraAskingToExit ${LANG_TRADCHINESE} "正在要求執行中的 Telora 結束..."

LangString TeloraStillRunning ${LANG_ENGLISH} "Telora is still running and did not exit when asked. Exit it with the Exit command of its notification-area icon, then choose Retry."
LangString TeloraStillRunning ${LANG_GERMAN} "Telora läuft noch und hat sich auf Anfrage nicht beendet. Beenden Sie es mit dem Befehl „Beenden“ seines Symbols im Infobereich und wählen Sie dann „Wiederholen“."
LangString TeloraStillRunning ${LANG_FRENCH} "Telora est toujours en cours d'exécution et ne s'est pas fermé. Quittez-le avec la commande Quitter de son icône dans la zone de notification, puis choisissez Réessayer."
LangString TeloraStillRunning ${LANG_SIMPCHINESE} "Telora 仍在运行，未按请求退出。请通过其通知区域图标的“退出”命令退出它，然后选择“重试”。"
LangString TeloraStillRunning ${LANG_TRADCHINESE} "Telora 仍在執行，未依要求結束。請透過其通知區域圖示的「結束」命令結束它，然後選擇「重試」。"

LangString TeloraRetiring ${LANG_ENGLISH} "Removing the earlier install in"
LangString TeloraRetiring ${LANG_GERMAN} "Frühere Installation wird entfernt:"
LangString TeloraRetiring ${LANG_FRENCH} "Suppression de l'installation précédente dans"
LangString TeloraRetiring ${LANG_SIMPCHINESE} "正在删除旧的安装："
LangString TeloraRetiring ${LANG_TRADCHINESE} "正在移除舊的安裝："

LangString TeloraFirewallFailed ${LANG_ENGLISH} "The firewall rule that lets phones reach Telora could not be added; Windows will ask when Telora first listens."
LangString TeloraFirewallFailed ${LANG_GERMAN} "Die Firewall-Regel, über die Telefone Telora erreichen, konnte nicht angelegt werden; Windows fragt nach, sobald Telora zum ersten Mal Verbindungen annimmt."
LangString TeloraFirewallFailed ${LANG_FRENCH} "La règle de pare-feu qui permet aux téléphones de joindre Telora n'a pas pu être ajoutée ; Windows le demandera quand Telora écoutera pour la première fois."
LangString TeloraFirewallFailed ${LANG_SIMPCHINESE} "无法添加让手机连接 Telora 的防火墙规则；Telora 首次监听时 Windows 会询问。"
LangString TeloraFirewallFailed ${LANG_TRADCHINESE} "無法新增讓手機連線 Telora 的防火牆規則；Telora 首次監聽時 Windows 會詢問。"
