// Written by the native tests (PELMORA_WRITE_GOLDEN=1 rewrites it): a reply of `setup_checklist`.
import type { ReplyOf } from '../../core/bridge';

export const reply: ReplyOf<'setup_checklist'> = {
  "first_run": true,
  "groups": [
    {
      "id": "account",
      "title": "ورود و برند"
    },
    {
      "id": "photos",
      "title": "عکس‌ها و ظاهر برند"
    },
    {
      "id": "pictures",
      "title": "ساختن تصویر"
    },
    {
      "id": "ai",
      "title": "هوش مصنوعی ابری"
    },
    {
      "id": "local",
      "title": "هوش مصنوعی روی همین رایانه"
    },
    {
      "id": "images",
      "title": "ساختن و ویرایش تصویر"
    },
    {
      "id": "agents",
      "title": "دستیار و اتصال دستیار‌های دیگر"
    }
  ],
  "items": [
    {
      "acquire": "none",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "account",
      "id": "sign_in",
      "kind": "required",
      "later": "هر زمان از صفحهٔ ورود.",
      "needs": null,
      "new": false,
      "off": "بدون ورود هیچ برندی باز نمی‌شود.",
      "on": "پست‌ها، برند‌ها و صف ارسال شما در دسترس است.",
      "reason": null,
      "since": 1,
      "status": "todo",
      "title": "ورود به سرویس ابری",
      "what": "استودیو با حساب شما در سرویس ابری کار می‌کند و پست‌ها را به آن می‌سپارد.",
      "where": {
        "anchor": null,
        "label": "ورود",
        "route": "/login"
      }
    },
    {
      "acquire": "none",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "account",
      "id": "brand",
      "kind": "required",
      "later": "از منوی حساب ← تغییر برند.",
      "needs": null,
      "new": false,
      "off": "تا برندی انتخاب نشود، کاری ساخته نمی‌شود.",
      "on": "همهٔ کار‌ها برای برند انتخاب‌شده انجام می‌شود.",
      "reason": null,
      "since": 1,
      "status": "after_sign_in",
      "title": "انتخاب برند",
      "what": "برندی که برایش طراحی می‌کنید؛ قالب‌ها، کتاب برند و صف ارسال مال همان برند است.",
      "where": {
        "anchor": null,
        "label": "انتخاب برند",
        "route": "/brand-select"
      }
    },
    {
      "acquire": "none",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "photos",
      "id": "folders",
      "kind": "recommended",
      "later": "تنظیمات ← پوشه‌های مجاز.",
      "needs": null,
      "new": false,
      "off": "برای هر عکس باید جداگانه اجازه بدهید.",
      "on": "عکس‌های این پوشه‌ها در ساختن پست در دسترس است.",
      "reason": null,
      "since": 1,
      "status": "todo",
      "title": "پوشه‌های عکس محصول",
      "what": "پوشه‌هایی که استودیو اجازه دارد عکس محصول را از آن‌ها بخواند.",
      "where": {
        "anchor": "folders",
        "label": "تنظیمات ← پوشه‌های مجاز",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "photos",
      "id": "identity",
      "kind": "recommended",
      "later": "هویت برند ← لوگو و رنگ‌ها.",
      "needs": null,
      "new": false,
      "off": "تصویر‌ها بی‌لوگو می‌مانند.",
      "on": "تصویر‌ها با لوگو و رنگ برند ساخته می‌شوند.",
      "reason": null,
      "since": 1,
      "status": "after_sign_in",
      "title": "لوگو و رنگ‌های برند",
      "what": "لوگو و رنگ‌هایی که روی تصویر‌ها نشانده می‌شود.",
      "where": {
        "anchor": "identity",
        "label": "هویت برند ← لوگو و رنگ‌ها",
        "route": "/brand-identity"
      }
    },
    {
      "acquire": "none",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "photos",
      "id": "brand_book",
      "kind": "recommended",
      "later": "صفحهٔ کتاب برند.",
      "needs": null,
      "new": false,
      "off": "مدل‌ها برند را فقط از نامش می‌شناسند.",
      "on": "متن‌ها و تصویر‌ها به لحن و سبک برند نزدیک‌تر می‌شوند.",
      "reason": null,
      "since": 5,
      "status": "after_sign_in",
      "title": "کتاب برند: لحن نوشتن، سبک تصویر و قیمت‌ها",
      "what": "آنچه مدل‌ها هنگام نوشتن متن و ساختن تصویر از برند می‌دانند.",
      "where": {
        "anchor": null,
        "label": "کتاب برند",
        "route": "/brand-book"
      }
    },
    {
      "acquire": "fonts",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "photos",
      "id": "fonts",
      "kind": "recommended",
      "later": "توان این رایانه ← قلم‌ها.",
      "needs": null,
      "new": false,
      "off": "متن قالب‌ها با قلم دیگری نوشته می‌شود.",
      "on": "قالب‌ها همان‌طور که طراحی شده‌اند دیده می‌شوند.",
      "reason": null,
      "since": 1,
      "status": "not_needed",
      "title": "قلم‌های فارسی قالب‌ها",
      "what": "قلم‌هایی که قالب‌ها با آن‌ها طراحی شده‌اند.",
      "where": {
        "anchor": "fonts",
        "label": "توان این رایانه ← قلم‌ها",
        "route": "/capability"
      }
    },
    {
      "acquire": "library_templates",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "photos",
      "id": "library_templates",
      "kind": "optional",
      "later": "صفحهٔ قالب‌ها.",
      "needs": null,
      "new": false,
      "off": "هر قالب هنگام اولین استفاده گرفته می‌شود.",
      "on": "قالب‌ها از پیش روی همین رایانه آماده‌اند.",
      "reason": null,
      "since": 1,
      "status": "not_needed",
      "title": "قالب‌های آمادهٔ برند",
      "what": "قالب‌هایی که کتابخانهٔ برند برای شما کنار گذاشته است.",
      "where": {
        "anchor": null,
        "label": "قالب‌ها",
        "route": "/templates"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": true,
      "group": "ai",
      "id": "cloud_provider",
      "kind": "recommended",
      "later": "تنظیمات ← هوش مصنوعی.",
      "needs": null,
      "new": false,
      "off": "فقط مدل‌هایی که برند در سرویس ابری دارد در دسترس است.",
      "on": "متن‌ها با مدل و کلید خودتان نوشته می‌شوند.",
      "reason": null,
      "since": 1,
      "status": "todo",
      "title": "ارائه‌دهندهٔ هوش مصنوعی ابری و کلید آن",
      "what": "سرویسی که متن‌ها را با کلید خود شما می‌نویسد.",
      "where": {
        "anchor": "cloud-providers",
        "label": "تنظیمات ← هوش مصنوعی ← ارائه‌دهنده‌های ابری",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": false,
      "group": "ai",
      "id": "share",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← همگام‌سازی.",
      "needs": null,
      "new": false,
      "off": "هر کس کلید خودش را می‌گذارد.",
      "on": "هم‌تیمی‌ها از همین اتصال استفاده می‌کنند.",
      "reason": null,
      "since": 1,
      "status": "after_sign_in",
      "title": "هم‌رسانی مدل‌ها با سرویس ابری (فقط صاحب برند)",
      "what": "صاحب برند می‌تواند اتصال مدلش را با هم‌تیمی‌ها به اشتراک بگذارد.",
      "where": {
        "anchor": "sync",
        "label": "تنظیمات ← هوش مصنوعی ← همگام‌سازی",
        "route": "/settings"
      }
    },
    {
      "acquire": "local_cutout",
      "advanced": true,
      "chosen": false,
      "default": true,
      "group": "local",
      "id": "local_cutout",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← روی این رایانه.",
      "needs": "background_removal",
      "new": false,
      "off": "حذف پس‌زمینه با سرویس ابری انجام می‌شود.",
      "on": "برای حذف پس‌زمینه هیچ عکسی از رایانه بیرون نمی‌رود.",
      "reason": null,
      "since": 1,
      "status": "todo",
      "title": "حذف پس‌زمینه روی همین رایانه",
      "what": "برنامه و مدلی کوچک با پروانهٔ آزاد، یک بار حدود ۱۷۱ مگابایت دانلود می‌شود و درستی‌اش پس از دانلود سنجیده می‌شود.",
      "where": {
        "anchor": "local-ai",
        "label": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
        "route": "/settings"
      }
    },
    {
      "acquire": "local_vision",
      "advanced": true,
      "chosen": false,
      "default": false,
      "group": "local",
      "id": "local_vision",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← روی این رایانه.",
      "needs": "local_vision",
      "new": false,
      "off": "توصیف عکس با مدل ابری انجام می‌شود.",
      "on": "عکس‌ها روی همین رایانه توصیف می‌شوند.",
      "reason": null,
      "since": 1,
      "status": "todo",
      "title": "توصیف عکس محصول روی همین رایانه (بینایی ماشین)",
      "what": "برنامه و مدل بینایی با پروانهٔ آزاد، یک بار حدود ۱٫۶ گیگابایت دانلود می‌شود و درستی‌اش پس از دانلود سنجیده می‌شود؛ بی کارت گرافیک کند‌تر است.",
      "where": {
        "anchor": "local-ai",
        "label": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": false,
      "chosen": true,
      "default": true,
      "group": "pictures",
      "id": "image_engine",
      "kind": "recommended",
      "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر.",
      "needs": null,
      "new": false,
      "off": "تا جایی انتخاب نشود، تصویری ساخته نمی‌شود.",
      "on": "هر کار تصویری جای روشنی برای اجرا دارد.",
      "reason": null,
      "since": 2,
      "status": "todo",
      "title": "جای ساختن تصویر",
      "what": "اینکه پس‌زمینه‌ها و ویرایش‌ها در ابر ساخته شوند یا روی همین رایانه.",
      "where": {
        "anchor": "image-engines",
        "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": false,
      "group": "images",
      "id": "comfy_install",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر.",
      "needs": "ai_image",
      "new": false,
      "off": "تصویر‌ها در ابر ساخته می‌شوند.",
      "on": "تصویر‌ها روی همین رایانه ساخته می‌شوند.",
      "reason": null,
      "since": 2,
      "status": "unavailable",
      "title": "نصب ComfyUI و مدل‌ها روی همین رایانه",
      "what": "ComfyUI حدود ۲ گیگابایت و مدل‌ها ۷ تا ۳۰ گیگابایت؛ اندازهٔ دقیق پیش از دانلود نشان داده می‌شود. کارت NVIDIA با دست‌کم ۱۰ گیگابایت حافظه لازم است (۱۶ گیگابایت بهتر).",
      "where": {
        "anchor": "image-engines",
        "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": false,
      "group": "images",
      "id": "comfy_adopt",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر.",
      "needs": null,
      "new": false,
      "off": "استودیو به ComfyUI شما دست نمی‌زند.",
      "on": "ComfyUI خودتان تصویر‌ها را می‌سازد.",
      "reason": null,
      "since": 2,
      "status": "todo",
      "title": "استفاده از ComfyUI نصب‌شده",
      "what": "اگر خودتان ComfyUI دارید، استودیو از همان استفاده می‌کند و خاموشش نمی‌کند.",
      "where": {
        "anchor": "image-engines",
        "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": false,
      "group": "images",
      "id": "comfy_models",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر.",
      "needs": null,
      "new": false,
      "off": "گردش‌کار‌هایی که مدلشان نیست اجرا نمی‌شوند.",
      "on": "همهٔ گردش‌کار‌های تصویر آماده‌اند.",
      "reason": null,
      "since": 2,
      "status": "not_needed",
      "title": "مدل‌های پیشنهادی برای ComfyUI این رایانه",
      "what": "مدل‌هایی که برای کارت گرافیک این رایانه مناسب‌اند، با پرسش پروانه پیش از دانلود.",
      "where": {
        "anchor": "image-engines",
        "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": true,
      "group": "images",
      "id": "prompt_refine",
      "kind": "optional",
      "later": "استودیوی عکس.",
      "needs": null,
      "new": false,
      "off": "توصیف همان‌طور که نوشته‌اید فرستاده می‌شود.",
      "on": "پس‌زمینه‌ها به توصیف شما نزدیک‌ترند.",
      "reason": null,
      "since": 2,
      "status": "info",
      "title": "بهتر کردن توصیف پس‌زمینه برای مدل تصویر",
      "what": "توصیف شما پیش از ساختن تصویر به زبان مدل تصویر بازنویسی می‌شود.",
      "where": {
        "anchor": null,
        "label": "استودیوی عکس",
        "route": "/photo-studio"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": true,
      "group": "images",
      "id": "photo_fix",
      "kind": "optional",
      "later": "استودیوی عکس.",
      "needs": null,
      "new": false,
      "off": "برای اصلاح باید تصویر را دوباره بسازید.",
      "on": "ایراد‌ها بی ساختن دوبارهٔ کل تصویر اصلاح می‌شوند.",
      "reason": null,
      "since": 2,
      "status": "info",
      "title": "علامت زدن ایراد عکس و اصلاح آن",
      "what": "ایراد را روی عکس علامت می‌زنید و استودیو آن را اصلاح می‌کند.",
      "where": {
        "anchor": null,
        "label": "استودیوی عکس",
        "route": "/photo-studio"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": true,
      "group": "images",
      "id": "fix_memory_sync",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← حافظهٔ اصلاح‌ها.",
      "needs": null,
      "new": false,
      "off": "حافظهٔ اصلاح‌ها فقط روی همین رایانه می‌ماند.",
      "on": "هم‌تیمی‌ها از اصلاح‌های شما بهره می‌برند.",
      "reason": null,
      "since": 3,
      "status": "after_sign_in",
      "title": "همگام‌سازی حافظهٔ اصلاح‌ها با سرویس ابری",
      "what": "اصلاح‌هایی که جواب داده‌اند برای برند نگه داشته می‌شوند.",
      "where": {
        "anchor": "fix-memory",
        "label": "تنظیمات ← هوش مصنوعی ← حافظهٔ اصلاح‌ها",
        "route": "/settings"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": true,
      "group": "agents",
      "id": "assistant",
      "kind": "optional",
      "later": "صفحهٔ دستیار.",
      "needs": null,
      "new": false,
      "off": "کار‌ها را خودتان از صفحه‌ها انجام می‌دهید.",
      "on": "کار‌های چندمرحله‌ای را با یک درخواست پیش می‌برید.",
      "reason": null,
      "since": 1,
      "status": "info",
      "title": "دستیار داخل استودیو",
      "what": "دستیاری که کار‌ها را برنامه می‌ریزد و پیش از هر قدم از شما می‌پرسد.",
      "where": {
        "anchor": null,
        "label": "دستیار",
        "route": "/assistant"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": false,
      "group": "agents",
      "id": "mcp",
      "kind": "optional",
      "later": "راه‌اندازی ← اتصال دستیار‌ها.",
      "needs": null,
      "new": false,
      "off": "فقط دستیار داخل استودیو به ابزار‌ها دسترسی دارد.",
      "on": "دستیار دیگرتان با ابزار‌های استودیو کار می‌کند.",
      "reason": null,
      "since": 1,
      "status": "info",
      "title": "اتصال دستیار‌های هوش مصنوعی همین رایانه",
      "what": "برنامهٔ ondrix کنار استودیو، ابزار‌های استودیو را به دستیار‌های دیگر روی همین رایانه می‌دهد.",
      "where": {
        "anchor": "mcp",
        "label": "راه‌اندازی ← اتصال دستیار‌ها",
        "route": "/setup"
      }
    },
    {
      "acquire": "none",
      "advanced": true,
      "chosen": false,
      "default": false,
      "group": "agents",
      "id": "comfy_mcp",
      "kind": "optional",
      "later": "تنظیمات ← هوش مصنوعی ← MCP برای ComfyUI.",
      "needs": null,
      "new": false,
      "off": "ComfyUI فقط از راه استودیو به کار می‌رود.",
      "on": "دستیار‌ها مستقیم با ComfyUI کار می‌کنند.",
      "reason": null,
      "since": 4,
      "status": "info",
      "title": "اتصال دستیار‌ها به ComfyUI استودیو",
      "what": "فقط برای ComfyUI که خود استودیو نصب کرده (حدود ۸۱ مگابایت، با سنجش درستی بسته‌ها)، نه ComfyUI خودتان. این اتصال بیرون از قاعده‌های استودیوست و می‌تواند بی پرسش پروانه یا رضایت، گره نصب کند، ComfyUI را به‌روز کند و مدل بگیرد.",
      "where": {
        "anchor": "comfy-mcp",
        "label": "تنظیمات ← هوش مصنوعی ← MCP برای ComfyUI",
        "route": "/settings"
      }
    }
  ],
  "machine": {
    "notes_fa": [
      "یادداشت"
    ],
    "scenario_fa": "ساخت و اصلاح پس‌زمینه با سرویس ابری؛ حذف پس‌زمینه روی همین رایانه.",
    "tier": "t0",
    "title_fa": "بدون کارت گرافیک مناسب"
  },
  "mcp_path": null,
  "stages": [
    {
      "advanced": false,
      "chosen": null,
      "groups": [
        "account"
      ],
      "id": "account",
      "lead": "اول وارد شوید و برندی را که برایش طراحی می‌کنید انتخاب کنید.",
      "scenarios": [],
      "title": "ورود و برند"
    },
    {
      "advanced": false,
      "chosen": null,
      "groups": [
        "photos"
      ],
      "id": "photos",
      "lead": "جای عکس‌ها، لوگو، کتاب برند و قلم‌ها را آماده کنید.",
      "scenarios": [],
      "title": "عکس‌ها و ظاهر برند"
    },
    {
      "advanced": false,
      "chosen": "all_cloud",
      "groups": [
        "pictures"
      ],
      "id": "pictures",
      "lead": "پس‌زمینه‌ها و ویرایش‌ها کجا ساخته شوند.",
      "scenarios": [
        {
          "cost": "هزینهٔ هر تصویر از کیف پول برند",
          "does": "تصویر‌ها با سرویس ابری ساخته می‌شوند.",
          "download": "چیزی دانلود نمی‌شود",
          "for_whom": "برای رایانه‌ای بی کارت گرافیک مناسب",
          "id": "all_cloud",
          "items": {
            "comfy_adopt": false,
            "comfy_install": false,
            "comfy_models": false,
            "image_engine": true
          },
          "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
          "needs": "اتصال به اینترنت",
          "recommended": true,
          "recommended_for": [
            "t0",
            "t1"
          ],
          "route": {
            "cutout": "cloud",
            "edit": "cloud",
            "generate": "cloud"
          },
          "title": "در اینترنت",
          "where": {
            "anchor": "image-engines",
            "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
            "route": "/settings"
          }
        },
        {
          "cost": "بی هزینهٔ تصویر",
          "does": "تصویر‌ها با ComfyUI روی همین رایانه ساخته می‌شوند.",
          "download": "حدود ۲ گیگابایت ComfyUI و ۷ تا ۳۰ گیگابایت مدل؛ اندازهٔ دقیق پیش از دانلود",
          "for_whom": "برای رایانه‌ای با کارت NVIDIA و دست‌کم ۱۰ گیگابایت حافظه (۱۶ گیگابایت بهتر)",
          "id": "this_pc",
          "items": {
            "comfy_adopt": false,
            "comfy_install": true,
            "comfy_models": false,
            "image_engine": true
          },
          "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
          "needs": "کارت NVIDIA با دست‌کم ۱۰ گیگابایت حافظه",
          "recommended": false,
          "recommended_for": [
            "t2",
            "t3",
            "t4"
          ],
          "route": {
            "cutout": "auto",
            "edit": "auto",
            "generate": "auto"
          },
          "title": "روی همین رایانه",
          "where": {
            "anchor": "image-engines",
            "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
            "route": "/settings"
          }
        }
      ],
      "title": "ساختن تصویر"
    },
    {
      "advanced": true,
      "chosen": null,
      "groups": [
        "ai"
      ],
      "id": "cloud",
      "lead": "متن‌ها با کدام مدل ابری نوشته شوند.",
      "scenarios": [
        {
          "cost": "هزینهٔ ارائه‌دهنده با خودتان",
          "does": "متن‌ها با مدل و کلید خودتان نوشته می‌شوند.",
          "download": "چیزی دانلود نمی‌شود",
          "for_whom": "برای کسی که کلید یک ارائه‌دهنده را دارد",
          "id": "own_key",
          "items": {
            "cloud_provider": true
          },
          "later": "تنظیمات ← هوش مصنوعی",
          "needs": "کلید یک ارائه‌دهنده",
          "recommended": true,
          "recommended_for": [
            "t0",
            "t1",
            "t2",
            "t3",
            "t4"
          ],
          "route": null,
          "title": "سرویس ابری با کلید خودم",
          "where": {
            "anchor": "cloud-providers",
            "label": "تنظیمات ← هوش مصنوعی ← ارائه‌دهنده‌های ابری",
            "route": "/settings"
          }
        },
        {
          "cost": "طبق طرح برند",
          "does": "متن‌ها با اتصالی که صاحب برند گذاشته نوشته می‌شوند.",
          "download": "چیزی دانلود نمی‌شود",
          "for_whom": "برای هم‌تیمی‌هایی که صاحب برند اتصالش را هم‌رسانی کرده",
          "id": "brand_connection",
          "items": {
            "cloud_provider": false
          },
          "later": "تنظیمات ← هوش مصنوعی ← همگام‌سازی",
          "needs": "هم‌رسانی صاحب برند",
          "recommended": false,
          "recommended_for": [],
          "route": null,
          "title": "اتصال مدل برند در سرویس ابری",
          "where": {
            "anchor": "sync",
            "label": "تنظیمات ← هوش مصنوعی ← همگام‌سازی",
            "route": "/settings"
          }
        },
        {
          "cost": "بی هزینه",
          "does": "هیچ ارائه‌دهندهٔ ابری به کار نمی‌رود.",
          "download": "چیزی دانلود نمی‌شود",
          "for_whom": "برای کسی که نمی‌خواهد متنی به مدل ابری برود",
          "id": "no_cloud",
          "items": {
            "cloud_provider": false,
            "share": false
          },
          "later": "تنظیمات ← هوش مصنوعی",
          "needs": "چیزی لازم نیست",
          "recommended": false,
          "recommended_for": [],
          "route": null,
          "title": "بی هوش مصنوعی ابری",
          "where": {
            "anchor": "cloud-providers",
            "label": "تنظیمات ← هوش مصنوعی ← ارائه‌دهنده‌های ابری",
            "route": "/settings"
          }
        }
      ],
      "title": "هوش مصنوعی ابری"
    },
    {
      "advanced": true,
      "chosen": null,
      "groups": [
        "local"
      ],
      "id": "local",
      "lead": "کدام کار‌ها بی فرستادن عکس روی همین رایانه انجام شوند.",
      "scenarios": [
        {
          "cost": "بی هزینه",
          "does": "پس‌زمینهٔ عکس‌ها روی همین رایانه برداشته می‌شود.",
          "download": "حدود ۱۷۱ مگابایت، یک بار",
          "for_whom": "برای رایانه‌ای بی کارت گرافیک",
          "id": "cutout_only",
          "items": {
            "local_cutout": true,
            "local_vision": false
          },
          "later": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
          "needs": "حدود ۱۷۱ مگابایت جا",
          "recommended": true,
          "recommended_for": [
            "t0",
            "t1"
          ],
          "route": null,
          "title": "فقط حذف پس‌زمینه روی این رایانه",
          "where": {
            "anchor": "local-ai",
            "label": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
            "route": "/settings"
          }
        },
        {
          "cost": "بی هزینه",
          "does": "پس‌زمینه برداشته و عکس‌ها توصیف می‌شوند، هر دو روی همین رایانه.",
          "download": "حدود ۱٫۸ گیگابایت، یک بار",
          "for_whom": "برای رایانه‌ای با کارت گرافیک",
          "id": "cutout_vision",
          "items": {
            "local_cutout": true,
            "local_vision": true
          },
          "later": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
          "needs": "حدود ۱٫۸ گیگابایت جا",
          "recommended": false,
          "recommended_for": [
            "t2",
            "t3",
            "t4"
          ],
          "route": null,
          "title": "حذف پس‌زمینه و توصیف عکس روی این رایانه",
          "where": {
            "anchor": "local-ai",
            "label": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
            "route": "/settings"
          }
        },
        {
          "cost": "طبق طرح برند",
          "does": "هر دو کار با سرویس ابری انجام می‌شود.",
          "download": "چیزی دانلود نمی‌شود",
          "for_whom": "برای کسی که جای خالی کم دارد",
          "id": "all_cloud_local",
          "items": {
            "local_cutout": false,
            "local_vision": false
          },
          "later": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
          "needs": "اتصال به اینترنت",
          "recommended": false,
          "recommended_for": [],
          "route": null,
          "title": "هیچ‌کدام؛ همه با سرویس ابری",
          "where": {
            "anchor": "local-ai",
            "label": "تنظیمات ← هوش مصنوعی ← روی این رایانه",
            "route": "/settings"
          }
        }
      ],
      "title": "هوش مصنوعی روی همین رایانه"
    },
    {
      "advanced": true,
      "chosen": null,
      "groups": [
        "images"
      ],
      "id": "images",
      "lead": "هر کار تصویری کجا انجام شود و با کدام ComfyUI.",
      "scenarios": [
        {
          "cost": "هزینهٔ هر تصویر از کیف پول برند",
          "does": "پس‌زمینه‌ها در ابر ساخته می‌شوند و محصول روی همین رایانه جدا می‌شود.",
          "download": "حدود ۱۷۱ مگابایت، یک بار",
          "for_whom": "برای رایانه‌ای بی کارت مناسب یا با کارت ۶ تا ۸ گیگابایتی",
          "id": "cloud_local_cutout",
          "items": {
            "comfy_adopt": false,
            "comfy_install": false,
            "comfy_models": false,
            "image_engine": true,
            "local_cutout": true
          },
          "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
          "needs": "حدود ۱۷۱ مگابایت جا",
          "recommended": true,
          "recommended_for": [
            "t0",
            "t1"
          ],
          "route": {
            "cutout": "local",
            "edit": "cloud",
            "generate": "cloud"
          },
          "title": "ساختن در ابر، جدا کردن محصول روی این رایانه",
          "where": {
            "anchor": "image-engines",
            "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
            "route": "/settings"
          }
        },
        {
          "cost": "بی هزینهٔ تصویر",
          "does": "استودیو ComfyUI و مدل‌های مناسب را نصب می‌کند.",
          "download": "حدود ۲ گیگابایت ComfyUI و ۷ تا ۳۰ گیگابایت مدل؛ اندازهٔ دقیق پیش از دانلود",
          "for_whom": "برای رایانه‌ای با کارت NVIDIA و دست‌کم ۱۰ گیگابایت حافظه (۱۶ گیگابایت بهتر)",
          "id": "install",
          "items": {
            "comfy_adopt": false,
            "comfy_install": true,
            "comfy_models": true,
            "image_engine": true
          },
          "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
          "needs": "کارت NVIDIA با دست‌کم ۱۰ گیگابایت حافظه",
          "recommended": false,
          "recommended_for": [
            "t2",
            "t3",
            "t4"
          ],
          "route": {
            "cutout": "auto",
            "edit": "auto",
            "generate": "auto"
          },
          "title": "نصب ComfyUI روی این رایانه",
          "where": {
            "anchor": "image-engines",
            "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
            "route": "/settings"
          }
        },
        {
          "cost": "بی هزینهٔ تصویر",
          "does": "استودیو از ComfyUI شما استفاده می‌کند و خاموشش نمی‌کند.",
          "download": "فقط مدل‌هایی که بخواهید",
          "for_whom": "برای کسی که ComfyUI را خودش نصب کرده",
          "id": "adopt",
          "items": {
            "comfy_adopt": true,
            "comfy_install": false,
            "image_engine": true
          },
          "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
          "needs": "ComfyUI نصب‌شده",
          "recommended": false,
          "recommended_for": [],
          "route": {
            "cutout": "auto",
            "edit": "auto",
            "generate": "auto"
          },
          "title": "ComfyUI که خودم دارم",
          "where": {
            "anchor": "image-engines",
            "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
            "route": "/settings"
          }
        },
        {
          "cost": "بسته به انتخاب‌ها",
          "does": "جای هر کار تصویری را در تنظیمات انتخاب می‌کنید.",
          "download": "بسته به انتخاب‌ها",
          "for_whom": "برای کسی که می‌خواهد جای هر کار را خودش بگذارد",
          "id": "mixed",
          "items": {
            "image_engine": true
          },
          "later": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
          "needs": "بسته به انتخاب‌ها",
          "recommended": false,
          "recommended_for": [],
          "route": null,
          "title": "ترکیبی، برای هر کار جداگانه",
          "where": {
            "anchor": "image-engines",
            "label": "تنظیمات ← هوش مصنوعی ← موتور‌های تصویر",
            "route": "/settings"
          }
        }
      ],
      "title": "ساختن و ویرایش تصویر"
    },
    {
      "advanced": true,
      "chosen": null,
      "groups": [
        "agents"
      ],
      "id": "agents",
      "lead": "دستیار داخل استودیو و دستیار‌های دیگر روی همین رایانه.",
      "scenarios": [
        {
          "cost": "طبق طرح برند",
          "does": "دستیار داخل استودیو کار‌ها را پیش می‌برد.",
          "download": "چیزی دانلود نمی‌شود",
          "for_whom": "برای بیشتر کسان",
          "id": "assistant_only",
          "items": {
            "assistant": true,
            "mcp": false
          },
          "later": "صفحهٔ دستیار",
          "needs": "چیزی لازم نیست",
          "recommended": true,
          "recommended_for": [
            "t0",
            "t1",
            "t2",
            "t3",
            "t4"
          ],
          "route": null,
          "title": "فقط دستیار داخل استودیو",
          "where": {
            "anchor": null,
            "label": "دستیار",
            "route": "/assistant"
          }
        },
        {
          "cost": "طبق طرح برند",
          "does": "دستیار دیگرتان از راه ondrix با ابزار‌های استودیو کار می‌کند.",
          "download": "چیزی دانلود نمی‌شود",
          "for_whom": "برای کسی که دستیار دیگری روی رایانه دارد",
          "id": "with_agents",
          "items": {
            "assistant": true,
            "mcp": true
          },
          "later": "راه‌اندازی ← اتصال دستیار‌ها",
          "needs": "دستیاری که MCP را بفهمد",
          "recommended": false,
          "recommended_for": [],
          "route": null,
          "title": "دستیار‌های روی همین رایانه",
          "where": {
            "anchor": "mcp",
            "label": "راه‌اندازی ← اتصال دستیار‌ها",
            "route": "/setup"
          }
        }
      ],
      "title": "دستیار‌های هوش مصنوعی"
    }
  ],
  "version": 6,
  "version_seen": 0
};
