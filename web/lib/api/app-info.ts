// What the settings page shows of the application and its store.
import { domainClient } from './core';

const call = domainClient('app');

export const healthCheck = () => call<{ ok: boolean; version: string; backend: string }>('health_check', {});

export const getAppPaths = () => call<{ data_root: string; db_dir: string; secrets_dir: string }>('get_app_paths', {});

export interface CollectionFile {
  collection: string;
  file_name: string;
  file_path: string;
  exists: boolean;
  encrypted: boolean;
  doc_count: number;
}

export const listDbCollections = () => call<CollectionFile[]>('list_db_collections', {});
